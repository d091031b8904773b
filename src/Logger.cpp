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

// How long ~Logger, and a fork, wait for calls still inside the gate. An admitted call leaves
// within microseconds; one that takes longer is blocked (on a standard output nobody reads, say)
// or belongs to a thread that no longer runs, and neither the exit nor the fork must wait for it.
constexpr std::chrono::milliseconds kCallWait{250};

// Keeps level_, the threshold and spdlog's level from different setLogLevel calls from mixing
// when two threads set the level at once. log_ and getLogLevel never take it.
std::mutex& setLevelMutex() {
  static std::mutex mutex;
  return mutex;
}

// Every log_ and setLogLevel passes a gate. ~Logger closes it for good at process exit (or unload
// of this library), while other threads may still be logging, and waits, for a bounded time,
// until the calls already inside have left; calls that arrive later return at the gate. A fork
// closes it for the time of the fork to every thread but the forking one, waits in the same way,
// and opens it again in both processes: the child then inherits no lock that a call of another
// thread held (the sink's mutex, the setLogLevel mutex), whatever spdlog build the sink comes
// from, while the forking thread itself (the host's fork handlers) may still log. Calls of other
// threads wait at the gate until the fork is done, so that no line is lost.
//
// gateState holds kExitClosed and, above it, the number of forks under way. Both variables are
// constant-initialised and trivially destructible, so they stay usable until the process ends.
constexpr unsigned kExitClosed = 1;
constexpr unsigned kOneFork = 2;
std::atomic<unsigned> gateState{0};
std::atomic<int> callsInside{0};

#if defined(_WIN32)
// No fork, so no thread needs to know its own calls.
inline void countThreadIn() noexcept {}
inline void countThreadOut() noexcept {}
inline int threadCallsInside() noexcept { return 0; }
inline bool threadIsForking() noexcept { return false; }
#else
// The calls of this thread inside the gate, and whether it is forking. Read on the same thread
// only: by a fork from a signal handler that interrupted one of its calls, which must not wait
// for that call, and by the fork handlers. Initial-exec, so that the admitted path pays two
// plain increments and no call to look the variable up.
#  define ORVIX_THREAD_STATE __attribute__((tls_model("initial-exec"))) thread_local
ORVIX_THREAD_STATE int threadCalls = 0;
ORVIX_THREAD_STATE bool threadForking = false;
#  undef ORVIX_THREAD_STATE

// A signal handler sees the thread's own writes in program order once the compiler keeps them.
inline void countThreadIn() noexcept {
  ++threadCalls;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void countThreadOut() noexcept {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  --threadCalls;
}
inline int threadCallsInside() noexcept { return threadCalls; }
inline bool threadIsForking() noexcept { return threadForking; }
#endif

// Waits, at most kCallWait, until the calls inside the gate are only the calling thread's own;
// whether they were in time.
bool othersLeftInTime() noexcept {
  const int own = threadCallsInside();
  const auto deadline = std::chrono::steady_clock::now() + kCallWait;
  for (int spins = 0; callsInside.load() != own; ++spins) {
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

// Lets one call through the gate, or none once the exit closed it. Sequentially consistent on
// purpose: a call that enters after the destructor or a fork looked at callsInside must see the
// state they set. Calls that find the gate closed at the first look leave callsInside alone, so
// that threads that keep calling cannot hold the count above zero and run the destructor into
// its deadline. The count of the thread's own calls goes in after the shared one and out before
// it, so that a fork from a signal handler never takes the shared count for its own alone.
class GatePass {
 public:
  // Laid out for the open gate, so that the admitted path runs straight through.
  static bool gateIsClosed() noexcept {
#if defined(__GNUC__)
    return __builtin_expect(gateState.load() != 0, 0) != 0;
#else
    return gateState.load() != 0;
#endif
  }

  GatePass() noexcept : open_(enter()) {}
  ~GatePass() {
    if (open_) {
      ORVIX_TEST_POINT(GateLeaving);
      countThreadOut();
      callsInside.fetch_sub(1);
    }
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  static bool enter() noexcept {
    if (gateIsClosed()) return enterWhileClosed();
    ORVIX_TEST_POINT(GateOpenAtFirstLook);
    callsInside.fetch_add(1);
    ORVIX_TEST_POINT(GateCountedIn);
    if (gateIsClosed()) {
      callsInside.fetch_sub(1);
      return enterWhileClosed();
    }
    countThreadIn();
    ORVIX_TEST_POINT(GatePassed);
    return true;
  }

  // The gate is closed: for good at exit, or to other threads while a fork is under way, which
  // this call waits out. Off the admitted path.
  ORVIX_NOINLINE static bool enterWhileClosed() noexcept {
    for (int spins = 0;; ++spins) {
      const unsigned state = gateState.load();
      if ((state & kExitClosed) != 0) {
        ORVIX_TEST_POINT(GateRefused);
        return false;
      }
      if (state == 0 || threadIsForking()) {
        callsInside.fetch_add(1);
        const unsigned now = gateState.load();
        if ((now & kExitClosed) == 0 && (now == 0 || threadIsForking())) {
          countThreadIn();
          ORVIX_TEST_POINT(GatePassed);
          return true;
        }
        callsInside.fetch_sub(1);
        continue;
      }
      ORVIX_TEST_POINT(GateWaitsForFork);
      if (spins < 1000) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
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
  return othersLeftInTime();
}

#if !defined(_WIN32)
// fork() copies only the calling thread: a lock that another thread held at that moment stays
// held in the child for ever. The handlers keep every other thread out of the library across the
// fork, and let the forking thread through, so that handlers of the host's that run inside ours
// (glibc runs prepare handlers in the reverse order of their registration, the others in order)
// may log. No lock is held across the fork: a handler of the host's that writes through a spdlog
// console sink of its own, which shares the sink's mutex, does not wait for ours.
void beforeFork() {
  threadForking = true;
  gateState.fetch_add(kOneFork);
  ORVIX_TEST_POINT(ForkGateClosed);
  // A call that stays inside longer is blocked; the fork goes on without it, and a child that
  // logs may then find the sink's mutex held.
  const bool othersLeft = othersLeftInTime();
  if (othersLeft) ORVIX_TEST_POINT(ForkCallsLeft);
  if (!othersLeft) ORVIX_TEST_POINT(ForkGaveUp);
}

void afterForkInParent() {
  ORVIX_TEST_POINT(ForkGateOpening);
  gateState.fetch_sub(kOneFork);
  threadForking = false;
}

void afterForkInChild() {
  // Only this thread exists here, with its own calls (a fork from a signal handler that
  // interrupted one), and no other fork is under way.
  callsInside.store(threadCallsInside());
  gateState.fetch_and(kExitClosed);
  threadForking = false;
}

// Once per load of this library: glibc removes the handlers when the library is unloaded.
void registerForkHandlers() {
  static const bool registered =
      ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
  static_cast<void>(registered);
}
#endif

// Takes an admitted call through the gate to the backend, which `write` calls; a call that the
// gate refuses (the logger is being destroyed) writes nothing.
template <typename Write>
void throughGate(const Write& write) {
  const GatePass pass;
  if (!pass) return;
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
#if !defined(_WIN32)
  registerForkHandlers();
#endif
}

Logger::~Logger() {
  gateState.fetch_or(kExitClosed);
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
  // A setter held up inside the gate until after an exit that stopped waiting for it has just
  // opened the threshold again; the exit shut it before this store, so shut it once more. The
  // stores to the threshold here and at exit are sequentially consistent, so that this load
  // cannot miss the closed gate of an exit whose shutting came first.
  if ((gateState.load() & kExitClosed) != 0) Impl::shutThreshold();
  ORVIX_TEST_POINT(LevelSet);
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

}  // namespace orvix
