// The exported facade: the single instance, the reported level, and the variadic entry point.
#include "orvix/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "LoggerImpl.h"

namespace orvix {
namespace {

// Keeps level_, the threshold and spdlog's level from different setLogLevel calls from mixing
// when two threads set the level at once. log_ and getLogLevel never take it.
std::mutex& setLevelMutex() {
  static std::mutex mutex;
  return mutex;
}

// At process exit (or unload of this library) the static instance is destroyed on the exiting
// thread while other threads may still be inside log_ or setLogLevel, or about to call them.
// The destructor therefore closes the gate, waits until the calls already inside have left, and
// only then lets the backend go; calls that arrive later return at the gate. Both counters are
// constant-initialised and trivially destructible, so they stay usable until the process ends.
std::atomic<bool> gateClosed{false};
std::atomic<int> callsInside{0};

// Lets one call through the gate, or none once it is closed. Sequentially consistent on purpose:
// a call that enters after the destructor looked at callsInside must see gateClosed set. Calls
// that find the gate closed at the first look leave callsInside alone, so that threads that keep
// calling cannot hold the count above zero and keep the destructor waiting for ever.
class GatePass {
 public:
  GatePass() noexcept : open_(enter()) {}
  ~GatePass() {
    if (open_) callsInside.fetch_sub(1);
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  static bool enter() noexcept {
    if (gateClosed.load()) return false;
    callsInside.fetch_add(1);
    if (!gateClosed.load()) return true;
    callsInside.fetch_sub(1);
    return false;
  }
  const bool open_;
};

}  // namespace

// Out of line on purpose: an inline definition would give a plugin built with hidden visibility
// its own copy of the instance, whose construction then fails on the duplicate spdlog name.
Logger& Logger::Instance() {
  static Logger instance;
  return instance;
}

Logger::Logger() : impl_(std::make_unique<Impl>()), level_(LogLevelType::Info) {}

// A call blocked on a stalled standard output keeps the destructor, and so the exit, waiting
// until the reader takes its line.
Logger::~Logger() {
  gateClosed.store(true);
  // Calls normally leave within microseconds; one stuck on a stalled output may take long, and
  // then the wait should not burn a core.
  for (int spins = 0; callsInside.load() != 0; ++spins) {
    if (spins < 1000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // impl_ goes next; its destructor shuts the threshold, now that no setLogLevel can move it.
}

LogLevelType Logger::getLogLevel() { return level_.load(std::memory_order_relaxed); }

void Logger::setLogLevel(LogLevelType level) {
  const GatePass pass;
  if (!pass) return;
  const std::lock_guard<std::mutex> lock(setLevelMutex());
  level_.store(level, std::memory_order_relaxed);
  impl_->setLogLevel(level);
}

void Logger::log_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  // The backend's threshold test, ahead of the exit gate and va_start: a dropped call touches
  // nothing but the threshold, and returns before the argument list is set up.
  if (!Impl::admits(level)) return;
  const GatePass pass;
  if (!pass) return;
  va_list args;
  va_start(args, fmt);
  impl_->log_(level, file, line, fmt, args);
  va_end(args);
}

}  // namespace orvix
