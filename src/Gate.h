// The protocol that keeps the backend safe while the process exits or forks under threads that are
// still logging: the exit gate every call passes (inline here, as it is on every admitted call's
// path), the bounded wait of the exit, the lock-free level setter, and the fork handlers (in
// Gate.cpp, whose header comment states the invariants). src/Gate.pml models it step for step;
// scripts/model checks every interleaving of a few threads against it. Change the two together.
#ifndef ORVIX_SRC_GATE_H_
#define ORVIX_SRC_GATE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "Hints.h"
#include "TestPoints.h"
#include "orvix/Logger.h"

namespace orvix::gate {

namespace detail {

using Word = std::uint64_t;
static_assert(std::atomic<Word>::is_always_lock_free, "a signal handler reads these words");

// The gate word: bit 0 the exit; bit 1 while the calls must order their own count-in (the kernel
// cannot make the exit's barrier for them, see Gate.cpp); on Windows, bits 2 to 63 the calls
// inside.
constexpr Word kExit = 1;
constexpr Word kFenced = 2;
extern std::atomic<Word> gateWord;

inline void signalFence() noexcept { std::atomic_signal_fence(std::memory_order_seq_cst); }

// Whether a call may enter while an earlier call of its own thread is still inside: a setter
// may (it takes no lock), a log call may not (see countIn).
enum class Nested { Refused, Allowed };

// The log calls dropped because an earlier call of their own thread was still inside (a signal
// handler's, or an atexit handler's that exit() in a signal handler runs). Only ever added to.
extern std::atomic<Word> nestedDropped;

// Counts a log call dropped for that reason; returns false, the refusal. Lock-free, so a
// signal handler may call it.
ORVIX_COLD bool refuseNested() noexcept;

#if defined(_WIN32)

// No fork, and no barrier that the exit could make on the other threads' behalf: the calls are
// counted in the gate word itself.
constexpr Word kCall = 4;
struct Slot;
inline Slot* mySlotOnce() noexcept { return nullptr; }

inline bool countIn(Slot*&, Nested) noexcept {
  if (ORVIX_UNLIKELY((gateWord.load(std::memory_order_relaxed) & kExit) != 0)) {
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GateLookedOpen);
  // Acquire: nothing of the call's use of the backend moves ahead of its entry.
  if (ORVIX_UNLIKELY((gateWord.fetch_add(kCall, std::memory_order_acquire) & kExit) != 0)) {
    gateWord.fetch_sub(kCall, std::memory_order_release);
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GateCountedIn);
  ORVIX_TEST_POINT(GatePassed);
  return true;
}

inline void countOut(Slot*) noexcept {
  // Release: the call's use of the backend comes before the exit's free, which reads this.
  gateWord.fetch_sub(kCall, std::memory_order_release);
  ORVIX_TEST_POINT(GateLeft);
}

#else

// A thread's count of its calls inside, on a cache line of its own: only the thread writes it (and
// its signal handlers, whose calls have counted out again when they return), with plain stores.
// The exit and a fork's child read every slot. `holder` is the thread id of the thread that claimed
// it, 0 while it is free.
struct alignas(128) Slot {
  std::atomic<Word> calls;
  std::atomic<long> holder;
};

// This thread's slot, null until its first call claims one.
extern __thread Slot* threadSlot;

// Claims a slot for this thread: a free one, one whose holder has ended, or one of a new block.
// Null if none can be had (a new block could not be allocated).
ORVIX_COLD Slot* claimSlot() noexcept;

// This thread's slot, looked up once per call: the compiler would otherwise look the thread-local
// up again after the backend call, which costs a call into the dynamic linker each time.
inline Slot* mySlotOnce() noexcept {
  Slot* slot = threadSlot;
#  if defined(__GNUC__)
  __asm__("" : "+r"(slot));
#  endif
  return slot;
}

inline bool countIn(Slot*& slot, Nested nested) noexcept {
  const Word w = gateWord.load(std::memory_order_relaxed);  // [E1]
  if (ORVIX_UNLIKELY((w & kExit) != 0)) {                   // [E2]
    // Refused at the first look, with nothing counted: threads that keep calling cannot hold
    // the count up and run the exit into its deadline.
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GateLookedOpen);
  if (ORVIX_UNLIKELY(slot == nullptr)) {
    slot = claimSlot();
    if (slot == nullptr) return false;
  }
  const Word calls = slot->calls.load(std::memory_order_relaxed);
  // This thread's own earlier call is inside: this one comes from a signal handler that
  // interrupted it (or from an atexit handler of an exit() called in one). The interrupted call
  // may hold the sink's mutex, stdout's lock, local time's or malloc's, none of which it can
  // release before this returns; and the line it may be half-way through writing would be torn.
  // So the call is dropped and counted, having touched nothing but its own slot and the count.
  if (ORVIX_UNLIKELY(calls != 0) && nested == Nested::Refused) return refuseNested();  // [E6]
  // The count-in and the look below are the two halves of a store-buffering pair with the exit's
  // bit and its reading of the slots. The exit's membarrier puts a full barrier between them on
  // every thread that runs. Only where it cannot (kFenced) does the call order them itself: a
  // sequentially consistent exchange and look, against the exit's sequentially consistent bit
  // and reading (a locked instruction, as every call made before).
  if (ORVIX_UNLIKELY((w & kFenced) != 0)) {
    slot->calls.exchange(calls + 1, std::memory_order_seq_cst);  // [E3]
  } else {
    slot->calls.store(calls + 1, std::memory_order_relaxed);  // [E3]
    signalFence();
  }
  ORVIX_TEST_POINT(GateCountedIn);
  // Sequentially consistent for the pair above; a plain load on x86, as a relaxed one is.
  if (ORVIX_UNLIKELY((gateWord.load(std::memory_order_seq_cst) & kExit) != 0)) {  // [E4]
    // The exit began between the two looks: count out again, and stay out of the backend.
    slot->calls.store(calls, std::memory_order_release);  // [E5]
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GatePassed);
  return true;
}

inline void countOut(Slot* slot) noexcept {
  const Word calls = slot->calls.load(std::memory_order_relaxed);
  // Release: the call's use of the backend comes before the exit's free, whose reading of the
  // slot acquires this.
  slot->calls.store(calls - 1, std::memory_order_release);  // [L1]
  ORVIX_TEST_POINT(GateLeft);
}

#endif

// The calls' half of the barriers between a call's count-in and the exit (countIn), made by the
// exit once it has set its bit: a full barrier on every thread of the process that runs, between
// its count-in's store and its second look. `fenced`: the calls make it themselves.
void fenceTheCalls(bool fenced) noexcept;

}  // namespace detail

// Counts a call in while the gate is open, and out again when it goes out of scope. A call that
// the gate refuses (the exit began) must not touch the backend. Never blocks. Inline: it is on
// every admitted call's path.
class Pass {
 public:
  // A log call's pass (Nested::Refused) is refused to a call made while an earlier call of the
  // same thread is inside; a setter's (Nested::Allowed) is not.
  explicit Pass(detail::Nested nested = detail::Nested::Refused) noexcept
      : slot_(detail::mySlotOnce()), open_(detail::countIn(slot_, nested)) {}
  ~Pass() {
    if (open_) {
      ORVIX_TEST_POINT(GateLeaving);
      detail::countOut(slot_);
    }
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  detail::Slot* slot_;  // the calling thread's slot, looked up once
  const bool open_;
};

// What a call that the gate turned away does before it returns: once the exit began, it gives
// its processor to another thread (see Gate.cpp). Out of line, on the refused path only: an
// admitted call does not pay for it.
ORVIX_COLD void standAside() noexcept;

// The value that admits nothing.
constexpr LogLevelType kShut = static_cast<LogLevelType>(0x7fffffff);

// The orders of the race between the exit and a setter held up inside the gate past the exit's
// deadline. The setter opens the threshold and then looks for the exit bit; the exit sets the bit
// and then shuts the threshold. Either the setter sees the bit (and shuts the threshold again), or
// the exit's shut comes after its opening: the store-buffering shape, which needs every one of
// these accesses sequentially consistent. Weaker orders let the setter's store wait in the store
// buffer past its own load, and the threshold stays open after the exit. Named so that the
// store-buffering test replays exactly these.
constexpr std::memory_order kThresholdStoreOrder = std::memory_order_seq_cst;
constexpr std::memory_order kExitBitOrder = std::memory_order_seq_cst;

// Closes the gate for good and waits, at most `limit`, until the only calls inside are the calling
// thread's own. True if they left in time: the caller may then free the backend. If not, the
// threshold is shut here, and the backend must stay alive for the calls still inside.
bool closeForExit(std::atomic<LogLevelType>& threshold, std::chrono::milliseconds limit) noexcept;

// Whether the exit has closed the gate.
bool exitBegan() noexcept;

// Whether a call of the calling thread is inside: one that a signal handler interrupted, when
// the caller is not itself inside a call (an exit() called in that handler). Safe from a signal
// handler.
bool ownCallInside() noexcept;

// setLogLevel's body, for a caller inside a Pass: stores `level` into `reported`, then applies
// (threshold and spdlog level, through `apply`) the value found there, until no other setter
// stored in between; so that concurrent setters leave all three from the same call without a
// lock that a fork could copy held. Shuts the threshold again if the exit began meanwhile.
void setLevel(std::atomic<LogLevelType>& reported, std::atomic<LogLevelType>& threshold,
              LogLevelType level, void (*apply)(LogLevelType));

// What the fork handlers look after in a child: the reported level, the threshold and the
// function that applies the level to both (a setter of another thread may have stopped
// half-way), and the sink's lock and file (another thread may have been writing a line). Set
// when the logger is built, cleared (all null) when its backend is freed; the handlers themselves
// are registered when the library is loaded.
void watch(std::atomic<LogLevelType>* reported, std::atomic<LogLevelType>* threshold,
           void (*apply)(LogLevelType), std::mutex* sinkLock, std::FILE* sinkFile) noexcept;

// The log calls dropped so far because an earlier call of their own thread was inside. Safe
// from any thread and from a signal handler.
long nestedCallsDropped() noexcept;

#if defined(ORVIX_TEST_POINTS)
// For the tests that play races out: the calls the gate counts, the calling thread's own, whether
// the calling thread holds the slot it counts in, the slots that exist (held or not) and those
// that the calling thread holds, and the sink lock that the fork handlers look after.
long callsInside() noexcept;
long threadCallsInside() noexcept;
bool threadHoldsItsSlot() noexcept;
long slotsForTest() noexcept;
long slotsHeldByThisThread() noexcept;
// Leaves the calling thread's slot held when it ends, as if its end had not freed it (so that
// a later claim must take it over).
void keepSlotAtThreadEndForTest() noexcept;

std::mutex* watchedSinkLockForTest() noexcept;
#endif

}  // namespace orvix::gate

#endif  // ORVIX_SRC_GATE_H_
