// The exported facade: the single instance, the reported level, the variadic entry point, and
// the exit gate and fork handlers that keep threads which are still logging safe when the
// process ends or forks.
#include "orvix/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "LoggerImpl.h"
#include "TestPoints.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <pthread.h>
#endif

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
constexpr std::chrono::milliseconds kExitWait{250};

// Keeps level_, the threshold and spdlog's level from different setLogLevel calls from mixing
// when two threads set the level at once. log_ and getLogLevel never take it.
std::mutex& setLevelMutex() {
  static std::mutex mutex;
  return mutex;
}

// At process exit (or unload of this library) the static instance is destroyed on the exiting
// thread while other threads may still be inside log_ or setLogLevel, or about to call them.
// The destructor therefore closes the gate and waits, for a bounded time, until the calls
// already inside have left; calls that arrive later return at the gate. Both are
// constant-initialised and trivially destructible, so they stay usable until the process ends.
std::atomic<bool> gateClosed{false};
std::atomic<int> callsInside{0};

// Lets one call through the gate, or none once it is closed. Sequentially consistent on purpose:
// a call that enters after the destructor looked at callsInside must see gateClosed set. Calls
// that find the gate closed at the first look leave callsInside alone, so that threads that keep
// calling cannot hold the count above zero and run the destructor into its deadline.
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
    if (gateClosed.load()) return refused();
    ORVIX_TEST_POINT(GateOpenAtFirstLook);
    callsInside.fetch_add(1);
    ORVIX_TEST_POINT(GateCountedIn);
    if (!gateClosed.load()) {
      ORVIX_TEST_POINT(GatePassed);
      return true;
    }
    callsInside.fetch_sub(1);
    return refused();
  }
  static bool refused() noexcept {
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  const bool open_;
};

// Windows ends every other thread before it destroys a DLL's statics at process exit, possibly
// while one was inside the gate: its count never drops, and there is nothing left to wait for.
bool processIsTerminating() noexcept {
#if defined(_WIN32)
  using ShutdownInProgress = BOOLEAN(WINAPI*)();
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto inProgress = reinterpret_cast<ShutdownInProgress>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
  return inProgress != nullptr && inProgress() != 0;
#else
  return false;
#endif
}

// Whether every call inside the gate left before the deadline.
bool callsLeftInTime() noexcept {
  if (processIsTerminating()) return callsInside.load() == 0;
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  for (int spins = 0; callsInside.load() != 0; ++spins) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Calls normally leave within microseconds; then the wait should not burn a core.
    if (spins < 1000) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

#if !defined(_WIN32)
// fork() copies only the calling thread. A lock that another thread held at that moment stays
// held in the child for ever, and the calls it had inside the gate stay counted. The handlers
// hold the sink's console mutex and the level mutex across the fork, so that the child gets
// both free and the sink's state whole, and empty the child's gate.
std::mutex* consoleMutexAtFork = nullptr;

void beforeFork() {
  setLevelMutex().lock();
  if (consoleMutexAtFork != nullptr) consoleMutexAtFork->lock();
}

void afterForkInParent() {
  if (consoleMutexAtFork != nullptr) consoleMutexAtFork->unlock();
  setLevelMutex().unlock();
}

void afterForkInChild() {
  // The threads that were inside do not exist here.
  callsInside.store(0);
  afterForkInParent();
}

// Once per load of this library: glibc removes the handlers when the library is unloaded.
void registerForkHandlers(std::mutex* consoleMutex) {
  static const bool registered = [consoleMutex] {
    consoleMutexAtFork = consoleMutex;
    return ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
  }();
  static_cast<void>(registered);
}
#endif

}  // namespace

#if defined(ORVIX_TEST_POINTS) && !defined(_WIN32)
std::mutex* testpoints::consoleMutexHeldAtFork() { return consoleMutexAtFork; }
#endif

// Out of line on purpose: an inline definition would give a plugin built with hidden visibility
// its own copy of the instance, whose construction then fails on the duplicate spdlog name.
Logger& Logger::Instance() {
  static Logger instance;
  return instance;
}

Logger::Logger() : impl_(std::make_unique<Impl>()), level_(LogLevelType::Info) {
  Impl::live_ = impl_.get();
#if !defined(_WIN32)
  registerForkHandlers(Impl::consoleMutex());
#endif
}

Logger::~Logger() {
  gateClosed.store(true);
  ORVIX_TEST_POINT(ExitGateClosed);
  if (!callsLeftInTime()) {
    // Whatever is still inside may go on using the backend, its spdlog logger and the sink:
    // none of them is freed. Later calls stop at the shut threshold or at the gate.
    ORVIX_TEST_POINT(ExitGaveUp);
    Impl::shutThreshold();
    static_cast<void>(impl_.release());
    return;
  }
  ORVIX_TEST_POINT(ExitCallsLeft);
  // impl_ goes next; its destructor shuts the threshold, now that no setLogLevel can move it.
}

LogLevelType Logger::getLogLevel() { return level_.load(std::memory_order_relaxed); }

void Logger::setLogLevel(LogLevelType level) {
  const GatePass pass;
  if (!pass) return;
  const std::lock_guard<std::mutex> lock(setLevelMutex());
  level_.store(level, std::memory_order_relaxed);
  ORVIX_TEST_POINT(LevelStored);
  Impl::live_->setLogLevel(level);
  ORVIX_TEST_POINT(LevelSet);
}

void Logger::log_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  // The threshold test, ahead of the exit gate and va_start: a dropped call touches nothing but
  // the threshold, and returns before the argument list is set up.
  if (!shouldLog(level)) return;
  const GatePass pass;
  if (!pass) return;
  ORVIX_TEST_POINT(BackendCalled);
  va_list args;
  va_start(args, fmt);
  Impl::live_->log_(level, file, line, fmt, args);
  va_end(args);
}

// No threshold test: the statement that calls it has admitted the execution and counted it.
void Logger::logCounted_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  const GatePass pass;
  if (!pass) return;
  ORVIX_TEST_POINT(BackendCalled);
  va_list args;
  va_start(args, fmt);
  Impl::live_->logCounted_(level, file, line, fmt, args);
  va_end(args);
}

}  // namespace orvix
