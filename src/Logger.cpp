// The exported facade: the single instance, the reported level and the variadic entry points.
// Every call passes the gate of src/Gate.cpp, which keeps threads that are still logging safe when
// the process ends or forks.
#include "orvix/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>

#include "Gate.h"
#include "LoggerImpl.h"
#include "TestPoints.h"

namespace orvix {

#if defined(ORVIX_TEST_POINTS)
std::atomic<testpoints::Hook> testpoints::hook{nullptr};
#endif

std::atomic<LogLevelType> Logger::threshold_{LogLevelType::Info};
Logger::Impl* Logger::Impl::live_ = nullptr;

namespace {

// How long ~Logger waits for calls still inside the gate. An admitted call leaves within
// microseconds; one that takes longer is blocked (on a standard output nobody reads, say) or
// belongs to a thread that no longer runs, and the exit must not wait for it.
constexpr std::chrono::milliseconds kCallWait{250};

// Takes an admitted call through the gate to the backend, which `write` calls; a call that the
// gate refuses (the logger is being destroyed) writes nothing, and stands aside.
template <typename Write>
void throughGate(const Write& write) {
  const gate::Pass pass;
  if (!pass) {
    gate::standAside();
    return;
  }
  ORVIX_TEST_POINT(BackendCalled);
  write();
}

}  // namespace

// Out of line on purpose: an inline definition would give a plugin built with hidden visibility
// its own copy of the instance, whose construction then fails on the duplicate spdlog name.
Logger& Logger::Instance() {
  static Logger instance;
  return instance;
}

Logger::Logger() : impl_(std::make_unique<Impl>()), level_(LogLevelType::Info) {
  Impl::live_ = impl_.get();
  gate::watch(&level_, &threshold_, Impl::applyLevel, impl_->sinkLock(), impl_->sinkFile());
}

Logger::~Logger() {
  if (!gate::closeForExit(threshold_, kCallWait)) {
    // Whatever is still inside may go on using the backend, its spdlog logger and the sink:
    // none of them is freed. Later calls stop at the shut threshold or at the gate.
    static_cast<void>(impl_.release());
    return;
  }
  // impl_ goes next; its destructor shuts the threshold, now that no setLogLevel can move it.
  gate::watch(nullptr, nullptr, nullptr, nullptr, nullptr);
}

LogLevelType Logger::getLogLevel() { return level_.load(std::memory_order_relaxed); }

void Logger::setLogLevel(LogLevelType level) {
  const gate::Pass pass;
  if (!pass) {
    gate::standAside();
    return;
  }
  gate::setLevel(level_, threshold_, level, Impl::applyLevel);
}

void Logger::log_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  // The threshold test, ahead of the gate and va_start: a dropped call touches nothing but the
  // threshold, and returns before the argument list is set up.
  if (!shouldLog(level)) return;
  va_list args;
  va_start(args, fmt);
  throughGate([&] { Impl::live_->log_(level, file, line, fmt, args); });
  va_end(args);
}

// No threshold test: the statement that calls it has just made it, inline.
void Logger::logAdmitted_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  throughGate([&] { Impl::live_->log_(level, file, line, fmt, args); });
  va_end(args);
}

// No threshold test: the statement that calls it has admitted the execution and counted it.
void Logger::logCounted_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  throughGate([&] { Impl::live_->logCounted_(level, file, line, fmt, args); });
  va_end(args);
}

void Logger::logAdmittedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                               const detail::Argument* arguments, std::size_t count) {
  throughGate([&] { Impl::live_->logTyped_(level, file, line, fmt, arguments, count); });
}

void Logger::logCountedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                              const detail::Argument* arguments, std::size_t count) {
  throughGate([&] { Impl::live_->logCountedTyped_(level, file, line, fmt, arguments, count); });
}

}  // namespace orvix
