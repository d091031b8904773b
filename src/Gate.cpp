// The exit gate, the exit's bounded wait, the level setter and the fork handlers. The bracketed
// labels at the ends of lines name the steps of the model in src/Gate.pml, one atomic operation
// each; a change here is a change there (scripts/model --cite moves the model's line numbers).
//
// The gate is one word: the exit bit, the number of calls inside, and a generation that only a
// fork's child moves on. Each thread also keeps a word of its own: its calls inside and a sequence
// number of its steps. Every count-in and count-out is two steps: the thread's word first, then a
// compare-and-swap of the gate word against the value read before. Invariants:
//   - No call is counted in once the exit bit is set: a call counts in only by a compare-and-swap
//     from a value without it, or finds it set at its first look and touches nothing.
//   - The exit frees the backend only when the gate counts no call but the exiting thread's own.
//   - In a child the gate counts exactly the forking thread's calls: the child's reset takes them
//     from that thread's word, records up to which of its steps it did so, and moves the
//     generation on. A step of that thread that the fork interrupted (a fork from a signal
//     handler) then fails its compare-and-swap, and the recorded sequence number tells whether
//     the reset has already taken it into account.
//   - Nothing here blocks a thread on another one: the exit's wait is bounded, the fork handlers
//     wait for nothing, and the setter converges without a lock.
#include "Gate.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>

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
#  include <csignal>
#  include <sys/syscall.h>
#  include <unistd.h>
#  if defined(__GLIBC__)
#    include <stdio_ext.h>
#  endif
#endif

namespace orvix::gate {
namespace {

using namespace detail;  // NOLINT(google-build-using-namespace): the unit's own names

constexpr Word kCountBits = 0xfffffffeU;
constexpr Word gateCount(Word w) noexcept { return (w & kCountBits) >> 1; }
constexpr Word threadCount(Word m) noexcept { return m & kThreadCountMask; }
constexpr Word sequenceOf(Word m) noexcept { return m >> kSequenceShift; }
constexpr Word kSequenceMask = ~Word{0} >> kSequenceShift;
// Whether sequence number `seen` is `step` or later.
constexpr bool reached(Word seen, Word step) noexcept {
  return ((seen - step) & kSequenceMask) < (kSequenceMask >> 1);
}

#if defined(_WIN32)
std::atomic<Word>& resetSequence() noexcept { return detail::myWord(); }
#else
// The sequence number of this thread's word that the last reset in a child took the calls from.
thread_local std::atomic<Word> resetSequenceOfThisThread{0};
// This thread's ids in this process and in the processes that it was forked from, in a ring of
// the last kTidsKept: a lock that its call took before a fork names it by one of them, also after
// a fork from a signal handler in a child whose own handler had not yet run.
constexpr unsigned kTidsKept = 8;
thread_local std::atomic<long> tidsOfThisThread[kTidsKept];
thread_local std::atomic<unsigned> tidsRecorded;
std::atomic<Word>& resetSequence() noexcept { return resetSequenceOfThisThread; }
#endif

// Windows ends every other thread before it destroys a DLL's statics at process exit, possibly
// while one was inside the gate: its count never drops, and there is nothing left to wait for.
bool processIsTerminating() noexcept;

#if !defined(_WIN32)
// Keeps a wait that sleeps from being where a pthread_cancel is acted on: a cancellation
// unwinding through a noexcept function ends the process.
class CancellationOff {
 public:
  CancellationOff() noexcept { ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
  ~CancellationOff() { ::pthread_setcancelstate(previous_, nullptr); }
  CancellationOff(const CancellationOff&) = delete;
  CancellationOff& operator=(const CancellationOff&) = delete;

 private:
  int previous_ = PTHREAD_CANCEL_ENABLE;
};
#else
struct CancellationOff {};
#endif

}  // namespace

namespace detail {

// Constant-initialised and trivially destructible, so that calls still running while statics are
// destroyed at exit find it intact.
std::atomic<Word> gateWord{0};

#if defined(_WIN32)
// Windows has no fork: calls pass this word along, and never step it (kForks).
std::atomic<Word>& myWord() noexcept {
  static std::atomic<Word> unused{0};
  return unused;
}
#else
// Thread-local, in the default (dynamic) model: a library that hosts dlopen must not take static
// TLS. Only this thread touches it, and its signal handlers (a fork from one runs the child's
// reset on this thread), so relaxed order is enough; signal fences keep the compiler from moving
// one thread step across another, which a handler would then see out of order.
__thread std::atomic<Word> threadWord{0};
#endif

namespace {
// After a failed compare-and-swap that found `w` where it expected generation `generation`:
// whether a child's reset since then has taken the thread step that left the thread's word at
// `stepped` into account, so that the step must not be made on the gate again.
bool resetTookStep(Word w, Word& generation, Word stepped) noexcept {
  if (generationOf(w) == generation) return false;  // only other threads' calls: try again
  signalFence();
  if (reached(resetSequence().load(std::memory_order_relaxed), sequenceOf(stepped))) {  // [E6]
    return true;
  }
  generation = generationOf(w);
  return false;
}
}  // namespace

void countOutAgain(Word expected, Word w, Word stepped) noexcept {
  Word generation = generationOf(expected);
  if (resetTookStep(w, generation, stepped)) return;
  while (!gateWord.compare_exchange_weak(w, w - kCall, std::memory_order_release,  // [L4]
                                         std::memory_order_relaxed)) {
    if (resetTookStep(w, generation, stepped)) return;
  }
}

bool countInAgain(std::atomic<Word>& mine, Word expected, Word w, Word stepped) noexcept {
  Word generation = generationOf(expected);
  if (!(kForks && resetTookStep(w, generation, stepped))) {
    while (!gateWord.compare_exchange_weak(w, w + kCall, std::memory_order_acquire,  // [E5]
                                           std::memory_order_relaxed)) {
      if (kForks && resetTookStep(w, generation, stepped)) break;
    }
  }
  ORVIX_TEST_POINT(GateCountedIn);
  // Counted in, by the swap or by a child's reset. If the exit closed the gate between the first
  // look and the swap, count out again: the call stays out of the backend.
  if ((w & kExit) != 0) {  // [E7]
    countOut(mine);
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GatePassed);
  return true;
}

}  // namespace detail

#if defined(ORVIX_TEST_POINTS)
long callsInside() noexcept { return static_cast<long>(gateCount(gateWord.load())); }
long threadCallsInside() noexcept {
  return static_cast<long>(threadCount(myWord().load(std::memory_order_relaxed)));
}
#endif

bool exitBegan() noexcept { return (gateWord.load(kExitBitOrder) & kExit) != 0; }

bool closeForExit(std::atomic<LogLevelType>& threshold, std::chrono::milliseconds limit) noexcept {
  // A setter that misses the bit must have opened the threshold before the shut below
  // (kExitBitOrder).
  gateWord.fetch_or(kExit, kExitBitOrder);  // [X1]
  ORVIX_TEST_POINT(ExitGateClosed);
  const Word own = kForks ? threadCount(myWord().load(std::memory_order_relaxed)) : 0;
  const bool terminating = processIsTerminating();
  [[maybe_unused]] const CancellationOff noCancel;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Calls leave within microseconds; one that takes longer is blocked or belongs to a thread
  // that no longer runs. Short sleeps that grow: no spinning, and a prompt end for the common
  // case.
  auto pause = std::chrono::microseconds(20);
  // Acquire: whatever the calls that left did with the backend comes before its free.
  while (gateCount(gateWord.load(std::memory_order_acquire)) != own) {  // [X2]
    if (terminating || std::chrono::steady_clock::now() >= deadline) {
      ORVIX_TEST_POINT(ExitGaveUp);
      threshold.store(kShut, kThresholdStoreOrder);  // [X3]
      return false;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(1)) pause *= 2;
  }
  ORVIX_TEST_POINT(ExitCallsLeft);
  return true;
}

void setLevel(std::atomic<LogLevelType>& reported, std::atomic<LogLevelType>& threshold,
              LogLevelType level, void (*apply)(LogLevelType)) {
  // Sequentially consistent throughout: setLogLevel is rare, and the order against the exit
  // below needs it.
  reported.store(level);  // [S1]
  ORVIX_TEST_POINT(LevelStored);
  for (;;) {
    const LogLevelType current = reported.load();  // [S2]
    ORVIX_TEST_POINT(LevelRead);
    apply(current);                         // [S3] threshold, then spdlog's level
    if (reported.load() == current) break;  // [S4] else another setter stored meanwhile
  }
  // A setter held up inside the gate past an exit that stopped waiting for it has just opened
  // the threshold that the exit shut. Either this load sees the bit or the exit's shut comes
  // after the store above (kThresholdStoreOrder, kExitBitOrder).
  if (exitBegan()) {  // [S5]
    ORVIX_TEST_POINT(LevelSawExit);
    threshold.store(kShut, kThresholdStoreOrder);  // [S6]
  }
  ORVIX_TEST_POINT(LevelSet);
}

#if !defined(_WIN32)
namespace {

std::atomic<std::mutex*> watchedSinkLock{nullptr};
std::atomic<FILE*> watchedSinkFile{nullptr};
std::atomic<std::atomic<LogLevelType>*> watchedReported{nullptr};
std::atomic<std::atomic<LogLevelType>*> watchedThreshold{nullptr};
std::atomic<void (*)(LogLevelType)> watchedApply{nullptr};

// Adds this thread's id in this process to its ids, unless it is the last one recorded. A
// signal handler that interrupts this and forks records the same id again: the count it stores
// is the one stored here.
void recordTid() noexcept {
  const long tid = ::syscall(SYS_gettid);
  const unsigned n = tidsRecorded.load(std::memory_order_relaxed);
  if (n != 0 && tidsOfThisThread[(n - 1) % kTidsKept].load(std::memory_order_relaxed) == tid) {
    return;
  }
  tidsOfThisThread[n % kTidsKept].store(tid, std::memory_order_relaxed);
  tidsRecorded.store(n + 1, std::memory_order_relaxed);
}

// Whether the lock is held by this thread, under any of its ids: glibc records the owner's id in
// the mutex, and a thread keeps its id until a fork gives it a new one in the child. Elsewhere,
// the thread's own interrupted call may hold it.
bool heldByThisThread(std::mutex& lock) noexcept {
#  if defined(__GLIBC__)
  const long owner = lock.native_handle()->__data.__owner;
  const unsigned n = std::min(tidsRecorded.load(std::memory_order_relaxed), kTidsKept);
  for (unsigned i = 0; i < n; ++i) {
    if (tidsOfThisThread[i].load(std::memory_order_relaxed) == owner) return true;
  }
  return false;
#  else
  static_cast<void>(lock);
  return true;
#  endif
}

void beforeFork() noexcept {
  recordTid();  // [P1]
  ORVIX_TEST_POINT(ForkPrepared);
}

// Keeps this thread's signal handlers out of the child handler: one that forked again would copy
// the sink half-mended (its lock free again, standard output's buffer not yet purged).
class SignalsBlocked {
 public:
  SignalsBlocked() noexcept {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }  // [C6]
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// Only this thread exists here. Another thread that was inside a call, inside the sink even, is
// gone: its count leaves the gate, and a sink lock it held is made free again, with the bytes
// of the line it was writing dropped from standard output's buffer (the parent writes that line).
void afterForkInChild() noexcept {
  // A signal may still strike before the mask below, and its handler fork again: the reset
  // loop copes with that.
  [[maybe_unused]] const SignalsBlocked noSignals;  // [C0]
  recordTid();                                      // [C7]
  std::atomic<Word>& mine = myWord();
  for (;;) {
    const Word m = mine.load(std::memory_order_relaxed);              // [C1]
    Word w = gateWord.load(std::memory_order_relaxed);                // [C2]
    resetSequence().store(sequenceOf(m), std::memory_order_relaxed);  // [C3]
    signalFence();
    const Word reset =
        (((generationOf(w) + 1) << kGenerationShift) | (threadCount(m) << 1) | (w & kExit));
    // A fork from a signal handler that interrupted this one may have changed either word.
    if (gateWord.compare_exchange_strong(w, reset, std::memory_order_relaxed) &&  // [C4]
        mine.load(std::memory_order_relaxed) == m) {                              // [C5]
      break;
    }
  }
  ORVIX_TEST_POINT(ChildGateReset);
  const bool forkerInside = threadCount(mine.load(std::memory_order_relaxed)) != 0;

  // A setter of another thread may have stopped half-way: the level in effect follows the
  // reported one again; or, once the exit began, stays shut (the setter may have stopped
  // between its look at the exit bit and its shut).
  std::atomic<LogLevelType>* const reported = watchedReported.load();
  std::atomic<LogLevelType>* const threshold = watchedThreshold.load();
  void (*const apply)(LogLevelType) = watchedApply.load();
  if (reported != nullptr && threshold != nullptr && apply != nullptr) {
    if (exitBegan()) {                                // [R1]
      threshold->store(kShut, kThresholdStoreOrder);  // [R2]
    } else {
      apply(reported->load());  // [R3]
    }
  }

  std::mutex* const lock = watchedSinkLock.load();
  if (lock == nullptr) return;
  if (lock->try_lock()) {  // [K1]
    lock->unlock();
    return;
  }
  // This thread's own interrupted call holds it, and finishes its line once the handler returns.
  if (forkerInside && heldByThisThread(*lock)) return;  // [K2]
  new (lock) std::mutex;                                // [K3]
  ORVIX_TEST_POINT(ChildSinkUnlocked);
  if (FILE* const file = watchedSinkFile.load()) {
#  if defined(__GLIBC__)
    ::__fpurge(file);  // [K4]
#  endif
  }
  ORVIX_TEST_POINT(ChildSinkMended);
}

}  // namespace

#  if defined(ORVIX_TEST_POINTS)
std::mutex* watchedSinkLockForTest() noexcept { return watchedSinkLock.load(); }
#  endif

void watch(std::atomic<LogLevelType>* reported, std::atomic<LogLevelType>* threshold,
           void (*apply)(LogLevelType), std::mutex* sinkLock, FILE* sinkFile) noexcept {
  watchedSinkFile.store(sinkFile);
  watchedThreshold.store(threshold);
  watchedSinkLock.store(sinkLock);
  watchedApply.store(apply);
  watchedReported.store(reported);
}

namespace {
// Registered when the library is loaded, not when the logger is built: glibc runs child handlers
// in the order of their registration, and the host's own (which may log) must find the sink
// mended. glibc removes them when the library is unloaded.
[[maybe_unused]] const bool forkHandlersRegistered =
    ::pthread_atfork(beforeFork, nullptr, afterForkInChild) == 0;
}  // namespace

#else

void watch(std::atomic<LogLevelType>*, std::atomic<LogLevelType>*, void (*)(LogLevelType),
           std::mutex*, FILE*) noexcept {}

#endif

namespace {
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
}  // namespace

}  // namespace orvix::gate
