// The exit gate, the exit's bounded wait, the level setter and the fork handlers. The bracketed
// labels at the ends of lines name the steps of the model in src/Gate.pml, one atomic operation
// each; a change here is a change there (scripts/model --cite moves the model's line numbers).
//
// Each thread counts its calls inside in a slot of its own, with plain stores: a count-in stores
// the slot's count plus one and then looks at the exit bit in the gate word a second time; the
// exit sets the bit and then reads every slot. That is the store-buffering shape, which needs a
// full barrier on both sides; the calls' side is made by the exit, once, with membarrier, which
// runs one on every thread of the process that is running (a thread that is not has passed the
// scheduler's). Where the kernel cannot, or the process was not registered for it (the library
// was loaded beside running threads, where the registration waits for a grace period), the calls
// order it themselves (kFenced): the bit is only ever cleared, once the kernel has registered the
// process, and both a call and the exit decide by the value they read in the same access as the
// rest of their look at the gate word. Invariants:
//   - No call is inside the backend once the exit has read its slot as zero: either the call's
//     count was there to be read, or its second look, after the barrier, saw the exit bit; a call
//     refused there, or at its first look, touches nothing.
//   - The exit frees the backend only when every slot but the exiting thread's own reads zero.
//   - In a child the slots count exactly the forking thread's calls: the child's handler clears
//     every other slot. The thread's own count needs nothing: it only ever changes by the
//     thread's own stores, which a fork from one of its signal handlers sees in program order.
//   - A slot has one holder: a thread claims one with a compare-and-swap on its holder, with
//     signals blocked (a handler that forks sees the slot held and this thread's pointer to it
//     set, or neither). A thread that ends frees its own, with nothing counted (a thread-specific
//     value's destructor); a claim takes over a held one only when the holder has ended with
//     nothing counted.
//   - No log call waits for a call of its own thread: one made while the thread's slot counts an
//     earlier call (a signal handler's, or an atexit handler's that exit() in a handler runs) is
//     dropped before it counts itself in, and counted in nestedDropped, which no step reads.
//   - Nothing here blocks a thread on another one: the exit's wait is bounded, the fork handlers
//     wait for nothing, and the setter converges without a lock.
#include "Gate.h"

#include <algorithm>
#include <cerrno>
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
#  include <fcntl.h>
#  include <pthread.h>
#  include <sys/syscall.h>
#  include <unistd.h>

#  include <csignal>
#  include <cstdlib>
#  include <cstring>
#  if defined(__GLIBC__)
#    include <stdio_ext.h>
#    include <sys/single_threaded.h>
#  endif
#endif

namespace orvix::gate {
namespace {

using namespace detail;  // NOLINT(google-build-using-namespace): the unit's own names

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

// Keeps this thread's signal handlers out while it changes what a fork from one of them must see
// whole: a slot's claim, or the child handler's mending (one that forked again would copy the sink
// half-mended, its lock free again and standard output's buffer not yet purged).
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

// Keeps errno as the caller left it: a log call must not change it.
class ErrnoKept {
 public:
  ErrnoKept() noexcept : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

long threadId() noexcept { return ::syscall(SYS_gettid); }

// Whether this thread held the sink's lock when it last forked (its own call, interrupted by the
// signal handler that forked), and how many of its forks have not yet been settled by the child
// handler in the process they made: the fork under way in the parent, or in a child whose
// handler a signal's fork interrupted before it was done.
thread_local std::atomic<bool> sinkHeldAtFork;
thread_local std::atomic<unsigned> forksUnsettled;

// The slots, in blocks: the first is static, later ones are allocated when every slot is held by a
// live thread, and linked after it for good (a reader may be walking the list at any time).
constexpr int kSlotsPerBlock = 64;
struct Block {
  Slot slots[kSlotsPerBlock];
  std::atomic<Block*> next;
};
// Zero-initialised and trivially destructible: calls still running while statics are destroyed
// at exit find it intact.
Block firstBlock;

template <typename Visit>
void forEachSlot(const Visit& visit) noexcept {
  // Acquire: a block's slots, as its claimer left them, come before its link.
  for (Block* block = &firstBlock; block != nullptr;
       block = block->next.load(std::memory_order_acquire)) {
    for (Slot& slot : block->slots) visit(slot);
  }
}

// Whether the thread `tid` of this process has ended. A thread whose slot outlived it (see
// freeSlotAtThreadEnd) left it held; the id may since have gone to a new thread, which keeps the
// slot from being taken over, no more.
bool hasEnded(long tid) noexcept {
  return ::syscall(SYS_tgkill, static_cast<long>(::getpid()), tid, 0L) != 0 && errno == ESRCH;
}

// The slot a thread freed last as it ended: the next claim tries it first, so that a new thread
// in a process with many others finds a slot without reading all of theirs. Only a hint: a claim
// still takes it with a compare-and-swap on its holder.
std::atomic<Slot*> lastFreed{nullptr};

// Frees the slot of a thread that ends, through a thread-specific value's destructor: slots
// then go to new threads without a look at whether their holders live (a tgkill per slot, which
// a sandbox may refuse), and there are never more of them than threads that logged at once. Not
// a C++ thread_local with a destructor, which would keep the library loaded for as long as a
// thread that logged runs. A slot that still counts a call (a thread that ended from inside one)
// stays held.
void freeSlotAtThreadEnd(void* value) noexcept {
  auto* const slot = static_cast<Slot*>(value);
  const SignalsBlocked noSignals;
  if (threadSlot == slot) threadSlot = nullptr;
  if (slot->calls.load(std::memory_order_relaxed) != 0) return;
  long holder = threadId();
  if (slot->holder.compare_exchange_strong(holder, 0, std::memory_order_relaxed)) {
    lastFreed.store(slot, std::memory_order_relaxed);
  }
}

// The key whose destructor frees a thread's slot, made when the library is loaded and deleted when
// it is unloaded, so that no thread that ends later calls into code that is gone. glibc keeps the
// values of its first 32 keys in the thread itself and allocates for the others, which a claim
// made in a signal handler must not do: past those, slots are left for takeover as before.
class SlotKey {
 public:
  SlotKey() noexcept : made_(::pthread_key_create(&key_, freeSlotAtThreadEnd) == 0) {
#  if defined(__GLIBC__)
    if (made_ && key_ >= 32) {
      ::pthread_key_delete(key_);
      made_ = false;
    }
#  endif
  }
  ~SlotKey() {
    if (made_) ::pthread_key_delete(key_);
  }
  SlotKey(const SlotKey&) = delete;
  SlotKey& operator=(const SlotKey&) = delete;

  void set(Slot* slot) const noexcept {
    if (made_) ::pthread_setspecific(key_, slot);
  }

 private:
  pthread_key_t key_{};
  bool made_ = false;
};
const SlotKey slotKey;
#else
struct CancellationOff {};
#endif

}  // namespace

namespace detail {

std::atomic<Word> nestedDropped{0};

bool refuseNested() noexcept {
  nestedDropped.fetch_add(1, std::memory_order_relaxed);
  ORVIX_TEST_POINT(GateNestedRefused);
  return false;
}

#if defined(_WIN32)
std::atomic<Word> gateWord{0};
#else
// Until the library's initialiser has registered this process for membarrier, the calls order
// their count-in themselves. Constant-initialised, as the slots are.
std::atomic<Word> gateWord{kFenced};

// Thread-local, in the default (dynamic) model: a library that hosts dlopen must not take static
// TLS. Trivially destructible, so that no thread's exit pins the library: the slot is freed at
// the thread's end by slotKey's destructor instead.
__thread Slot* threadSlot = nullptr;

// The slot that a thread freed last, if it is still free.
Slot* claimLastFreed(long tid) noexcept {
  Slot* const slot = lastFreed.exchange(nullptr, std::memory_order_relaxed);
  long free = 0;
  if (slot == nullptr ||
      !slot->holder.compare_exchange_strong(free, tid, std::memory_order_relaxed)) {
    return nullptr;
  }
  return slot;
}

Slot* claimSlot() noexcept {
  const SignalsBlocked noSignals;
  // A signal handler's call may have claimed one since the caller looked.
  if (threadSlot != nullptr) return threadSlot;
  const ErrnoKept errnoKept;
  const long tid = threadId();
  Slot* claimed = claimLastFreed(tid);
  // A free slot first; failing that, one whose holder ended with nothing counted. Every such slot
  // found on the way is freed, so that the threads that come next find one at once.
  for (int round = 0; round < 2 && claimed == nullptr; ++round) {
    forEachSlot([&](Slot& slot) {
      long holder = slot.holder.load(std::memory_order_relaxed);
      if (holder != 0) {
        if (round == 0 || slot.calls.load(std::memory_order_relaxed) != 0 || !hasEnded(holder)) {
          return;
        }
        if (claimed != nullptr) {
          slot.holder.compare_exchange_strong(holder, 0, std::memory_order_relaxed);
          return;
        }
      }
      if (claimed == nullptr &&
          slot.holder.compare_exchange_strong(holder, tid, std::memory_order_relaxed)) {
        claimed = &slot;
      }
    });
  }
  if (claimed == nullptr) {
    // Never freed: a call or the exit may be walking the list at any time.
    auto* const block = new (std::nothrow) Block();  // NOLINT(cppcoreguidelines-owning-memory)
    if (block == nullptr) return nullptr;
    claimed = &block->slots[0];
    claimed->holder.store(tid, std::memory_order_relaxed);
    Block* next = firstBlock.next.load(std::memory_order_relaxed);
    do {
      block->next.store(next, std::memory_order_relaxed);
      // Release: the block's slots, zero and the one claimed, before its link (forEachSlot).
    } while (!firstBlock.next.compare_exchange_weak(next, block, std::memory_order_release,
                                                    std::memory_order_relaxed));
  }
  ORVIX_TEST_POINT(GateSlotClaimed);
  threadSlot = claimed;
  slotKey.set(claimed);
  return claimed;
}
#endif

}  // namespace detail

namespace {

#if defined(_WIN32)
constexpr Word callsCounted(Word w) noexcept { return w / kCall; }

// Whether a call other than the exiting thread's own is inside. Windows counts them all in the
// gate word, the exiting thread's own too: an exit from inside a call waits to its deadline.
bool otherCallsInside() noexcept {
  // Acquire: whatever the calls that left did with the backend comes before its free.
  return callsCounted(gateWord.load(std::memory_order_acquire)) != 0;
}

#else
// The membarrier commands used here (linux/membarrier.h, which a cross toolchain may lack).
constexpr long kMembarrierQuery = 0;
constexpr long kMembarrierGlobal = 1 << 0;
constexpr long kMembarrierPrivateExpedited = 1 << 3;
constexpr long kMembarrierRegisterPrivateExpedited = 1 << 4;

long membarrier(long command) noexcept {
#  if defined(SYS_membarrier)
  return ::syscall(SYS_membarrier, command, 0L, 0L);
#  else
  static_cast<void>(command);
  errno = ENOSYS;
  return -1;
#  endif
}

// Registers the process for the exit's barrier and lets the calls stop fencing, once the kernel
// has registered it: a call that sees kFenced clear stores its count plainly, and the exit that
// sees it clear makes the barrier, which the registration lets it. A call that saw it set orders
// its count-in itself, whichever the exit then sees.
void registerForTheExitsBarrier() noexcept {
  const ErrnoKept errnoKept;
  const long commands = membarrier(kMembarrierQuery);
  if (commands < 0 || (commands & kMembarrierPrivateExpedited) == 0 ||
      membarrier(kMembarrierRegisterPrivateExpedited) != 0) {
    return;
  }
  gateWord.fetch_and(~kFenced);  // [G1]
}

// Whether threads other than the calling one may run in this process. glibc says whether the
// process ever started one, at no cost; elsewhere /proc/self/stat's 20th field counts them, read
// without allocating, and where it cannot be read other threads are taken to run.
bool otherThreadsRun() noexcept {
#  if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  return __libc_single_threaded == 0;
#  endif
  const ErrnoKept errnoKept;
  char text[1024];
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) return true;
  text[length] = '\0';
  // The command's name, the 2nd field, may hold blanks and parentheses: count from its end.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return true;
  for (int field = 2; *at != '\0'; ++at) {
    if (*at == ' ' && ++field == 20) return std::strtol(at + 1, nullptr, 10) != 1;
  }
  return true;
}

// The registration, made when the library is loaded where it is cheap: with no other thread yet
// (an executable starting) it takes a microsecond. With threads already running (a host loading a
// plugin) the kernel would first wait for a grace period, tens of milliseconds of the host's
// dlopen, and the library starts no thread of its own to wait instead: there the calls go on
// ordering their count-in themselves (kFenced), a locked exchange each, for the process's life.
bool registerWhereCheap() noexcept {
  if (otherThreadsRun()) return false;
  registerForTheExitsBarrier();
  return true;
}
[[maybe_unused]] const bool registeredAtLoad = registerWhereCheap();

// Whether a call other than the exiting thread's own is inside.
bool otherCallsInside() noexcept {
  const Slot* const own = threadSlot;
  bool inside = false;
  forEachSlot([&](const Slot& slot) {
    // Acquire: whatever the calls that left did with the backend comes before its free. And
    // sequentially consistent, for the calls that order their count-in themselves (kFenced).
    if (&slot != own && slot.calls.load(std::memory_order_seq_cst) != 0) inside = true;  // [X3]
  });
  return inside;
}
#endif

}  // namespace

namespace detail {
#if defined(_WIN32)
void fenceTheCalls(bool) noexcept {}
#else
void fenceTheCalls(bool fenced) noexcept {
  if (fenced) return;
  const ErrnoKept errnoKept;
  if (membarrier(kMembarrierPrivateExpedited) == 0) {
    ORVIX_TEST_POINT(ExitFencedTheCalls);
    return;
  }
  // Refused after it was registered (a sandbox's filter installed since): the global command
  // needs no registration, and waits for a grace period of every processor.
  if (membarrier(kMembarrierGlobal) == 0) {
    ORVIX_TEST_POINT(ExitFencedTheCalls);
    return;
  }
  // No barrier can be had. A processor's store buffer drains within nanoseconds; the wait is
  // a millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

#endif
}  // namespace detail

#if defined(ORVIX_TEST_POINTS)
#  if defined(_WIN32)
long callsInside() noexcept { return static_cast<long>(callsCounted(gateWord.load())); }
long threadCallsInside() noexcept { return 0; }
bool threadHoldsItsSlot() noexcept { return true; }
long slotsForTest() noexcept { return 0; }
long slotsHeldByThisThread() noexcept { return 0; }
void keepSlotAtThreadEndForTest() noexcept {}
#  else
long callsInside() noexcept {
  long calls = 0;
  forEachSlot([&](const Slot& slot) { calls += static_cast<long>(slot.calls.load()); });
  return calls;
}
long threadCallsInside() noexcept {
  const Slot* const own = threadSlot;
  return own == nullptr ? 0 : static_cast<long>(own->calls.load(std::memory_order_relaxed));
}
bool threadHoldsItsSlot() noexcept {
  const Slot* const own = threadSlot;
  return own != nullptr && own->holder.load() == threadId();
}
long slotsForTest() noexcept {
  long slots = 0;
  forEachSlot([&](const Slot&) { ++slots; });
  return slots;
}
void keepSlotAtThreadEndForTest() noexcept { slotKey.set(nullptr); }
long slotsHeldByThisThread() noexcept {
  const long tid = threadId();
  long held = 0;
  forEachSlot([&](const Slot& slot) { held += slot.holder.load() == tid ? 1 : 0; });
  return held;
}
#  endif
#endif

long nestedCallsDropped() noexcept {
  return static_cast<long>(nestedDropped.load(std::memory_order_relaxed));
}

bool ownCallInside() noexcept {
#if defined(_WIN32)
  return false;
#else
  const Slot* const own = threadSlot;
  return own != nullptr && own->calls.load(std::memory_order_relaxed) != 0;
#endif
}

bool exitBegan() noexcept { return (gateWord.load(kExitBitOrder) & kExit) != 0; }

bool closeForExit(std::atomic<LogLevelType>& threshold, std::chrono::milliseconds limit) noexcept {
  // A setter that misses the bit must have opened the threshold before the shut below
  // (kExitBitOrder).
  const Word before = gateWord.fetch_or(kExit, kExitBitOrder);  // [X1]
  ORVIX_TEST_POINT(ExitGateClosed);
  // Before the barrier, whose fallback sleeps: a cancellation acted on there would unwind
  // through this noexcept function and end the process.
  [[maybe_unused]] const CancellationOff noCancel;
  fenceTheCalls((before & kFenced) != 0);  // [X2]
  const bool terminating = processIsTerminating();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Calls leave within microseconds; one that takes longer is blocked or belongs to a thread
  // that no longer runs. Short sleeps that grow: no spinning, and a prompt end for the common
  // case.
  auto pause = std::chrono::microseconds(20);
  while (otherCallsInside()) {
    if (terminating || std::chrono::steady_clock::now() >= deadline) {
      ORVIX_TEST_POINT(ExitGaveUp);
      threshold.store(kShut, kThresholdStoreOrder);  // [X4]
      return false;
    }
    ORVIX_TEST_POINT(ExitWaiting);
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

// Whether the lock is held by this thread: glibc records the owner's id in the mutex. Exact in
// a settled process, where the lock is free or names a live thread of it, each id naming one
// thread (a child renames the lock it kept, in mendSinkLock). Elsewhere, the thread's own
// interrupted call may hold it.
bool namesThisThread(std::mutex& lock) noexcept {
#  if defined(__GLIBC__)
  return lock.native_handle()->__data.__owner == threadId();
#  else
  static_cast<void>(lock);
  return true;
#  endif
}

// Frees the sink's lock where a thread that the child lacks held it. Where this thread's own
// interrupted call holds it (and finishes its line once the handler returns), the lock is made
// to name the thread by its id here, as if taken here: an id of the thread's in an earlier
// process is never compared with the lock again, as the kernel may give it to a new thread of
// this process.
void mendSinkLock(std::mutex* lock, bool forkerInside) noexcept {
  if (lock == nullptr) return;
  if (lock->try_lock()) {  // [K1]
    lock->unlock();
    return;
  }
  if (forkerInside && sinkHeldAtFork.load(std::memory_order_relaxed)) {  // [K2]
#  if defined(__GLIBC__)
    lock->native_handle()->__data.__owner = static_cast<int>(threadId());  // [K5]
#  endif
    return;
  }
  new (lock) std::mutex;  // [K3]
  ORVIX_TEST_POINT(ChildSinkUnlocked);
  if (FILE* const file = watchedSinkFile.load()) {
#  if defined(__GLIBC__)
    ::__fpurge(file);  // [K4]
#  endif
  }
  ORVIX_TEST_POINT(ChildSinkMended);
}

// In the process that forks, where the lock's owner is exact, unless it is a child whose handler
// a signal's fork interrupts: there the lock is as the parent's fork left it, naming an id of
// another process, and what that fork found still holds (the interrupted call cannot go on
// meanwhile). A lock this thread took since, from a handler's call, names its id here.
void beforeFork() noexcept {
  std::mutex* const lock = watchedSinkLock.load();
  const bool inherited = forksUnsettled.load(std::memory_order_relaxed) != 0 &&
                         sinkHeldAtFork.load(std::memory_order_relaxed);
  sinkHeldAtFork.store(inherited || (lock != nullptr && namesThisThread(*lock)),  // [P1]
                       std::memory_order_relaxed);
  forksUnsettled.fetch_add(1, std::memory_order_relaxed);
  ORVIX_TEST_POINT(ForkPrepared);
}

void afterForkInParent() noexcept {
  forksUnsettled.fetch_sub(1, std::memory_order_relaxed);  // [P2]
}

// Only this thread exists here. Another thread that was inside a call, inside the sink even, is
// gone: its count leaves the gate, and a sink lock it held is made free again, with the bytes
// of the line it was writing dropped from standard output's buffer (the parent writes that line).
void afterForkInChild() noexcept {
  // A signal may still strike before the mask below, and its handler fork again: the reset
  // loop copes with that.
  ORVIX_TEST_POINT(ChildForkEntered);
  [[maybe_unused]] const SignalsBlocked noSignals;  // [C0]
  // The other threads are gone, and their calls with them: their slots are free again.
  Slot* const mine = threadSlot;
  forEachSlot([mine](Slot& slot) {
    if (&slot == mine) return;
    // Written only where they are not zero: a child does not copy the pages of slots it never
    // used.
    if (slot.calls.load(std::memory_order_relaxed) != 0) {
      slot.calls.store(0, std::memory_order_relaxed);  // [C1]
    }
    if (slot.holder.load(std::memory_order_relaxed) != 0) {
      slot.holder.store(0, std::memory_order_relaxed);
    }
  });
  if (mine != nullptr) mine->holder.store(threadId(), std::memory_order_relaxed);
  ORVIX_TEST_POINT(ChildGateReset);
  const bool forkerInside = mine != nullptr && mine->calls.load(std::memory_order_relaxed) != 0;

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

  mendSinkLock(watchedSinkLock.load(), forkerInside);
  forksUnsettled.store(0, std::memory_order_relaxed);  // [C8] the fork is settled here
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
    ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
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

// The calls still inside when the exit closes the gate are mostly queued on the sink's lock, asleep
// (the threads that keep logging are inside nearly all the time), and they get through it one at
// a time: each needs its thread woken and given a processor. The threads whose next calls are
// turned away come straight back, with nothing to block on, and would take every processor:
// then each woken call waits for a time slice, milliseconds, and 32 threads logging back to back
// ran the exit into its deadline. A refused call that yields leaves the processor to the calls
// that are finishing their lines; it still never blocks. Only once the exit began: a call is
// also turned away when no slot could be had for its thread, and that one returns at once.
void standAside() noexcept {
  if (exitBegan()) std::this_thread::yield();
}

}  // namespace orvix::gate
