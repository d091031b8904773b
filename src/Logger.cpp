// The exported facade: the single instance, the reported level, and the variadic entry point.
#include "orvix/Logger.h"

#include <cstdarg>
#include <mutex>

#include "LoggerImpl.h"

namespace orvix {
namespace {

// Keeps level_, the threshold and spdlog's level from different setLogLevel calls from mixing
// when two threads set the level at once. log_ and getLogLevel never take it.
std::mutex& setLevelMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

// Out of line on purpose: an inline definition would give a plugin built with hidden visibility
// its own copy of the instance, whose construction then fails on the duplicate spdlog name.
Logger& Logger::Instance() {
  static Logger instance;
  return instance;
}

Logger::Logger() : impl_(std::make_unique<Impl>()), level_(LogLevelType::Info) {}

Logger::~Logger() = default;

LogLevelType Logger::getLogLevel() { return level_.load(std::memory_order_relaxed); }

void Logger::setLogLevel(LogLevelType level) {
  const std::lock_guard<std::mutex> lock(setLevelMutex());
  level_.store(level, std::memory_order_relaxed);
  impl_->setLogLevel(level);
}

void Logger::log_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  // The backend's threshold test, ahead of va_start: a dropped call then touches nothing but the
  // threshold, and the compiler can return before setting up the argument list.
  if (!impl_->admits(level)) return;
  va_list args;
  va_start(args, fmt);
  impl_->log_(level, file, line, fmt, args);
  va_end(args);
}

}  // namespace orvix
