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

// The gate word: bit 0 the exit, bits 1 to 31 the calls inside, bits 32 to 63 the generation.
constexpr Word kExit = 1;
constexpr Word kCall = 2;
constexpr int kGenerationShift = 32;
constexpr Word generationOf(Word w) noexcept { return w >> kGenerationShift; }
extern std::atomic<Word> gateWord;

// A thread's word: bits 0 to 15 its calls inside, bits 16 to 63 the sequence number of its last
// step. A step adds one to the number and one to or from the count in a single addition (the
// count never wraps, so it carries nothing into the number). The number wraps; it is only ever
// compared with one taken a few steps before.
constexpr int kSequenceShift = 16;
constexpr Word kThreadCountMask = 0xffffU;
constexpr Word kStepIn = (Word{1} << kSequenceShift) + 1;
constexpr Word kStepOut = (Word{1} << kSequenceShift) - 1;

#if defined(_WIN32)
// No fork: a thread's steps can never be interrupted by one, and the gate word alone is enough.
constexpr bool kForks = false;
std::atomic<Word>& myWord() noexcept;
#else
constexpr bool kForks = true;
extern __thread std::atomic<Word> threadWord;
inline std::atomic<Word>& myWord() noexcept { return threadWord; }
#endif

inline void signalFence() noexcept { std::atomic_signal_fence(std::memory_order_seq_cst); }

// The first of a step's two parts: this thread's word moves by `step` (kStepIn, kStepOut).
// Returns the word as it now is.
inline Word threadStep(std::atomic<Word>& mine, Word step) noexcept {
  const Word m = mine.load(std::memory_order_relaxed) + step;  // [E3] [L2]
  mine.store(m, std::memory_order_relaxed);                    // [E4] [L3]
  signalFence();
  return m;
}

// The second part of a step when its first compare-and-swap failed, having found `w` where it
// expected `expected`: tries again until it succeeds, or until it finds that a child's reset has
// taken the step (the thread's word left at `stepped`) into account. Off the common path.
ORVIX_COLD void countOutAgain(Word expected, Word w, Word stepped) noexcept;
// The same for a count-in, which also counts out again if the exit closed the gate meanwhile;
// whether the call is admitted.
ORVIX_COLD bool countInAgain(std::atomic<Word>& mine, Word expected, Word w, Word stepped) noexcept;

inline void countOut(std::atomic<Word>& mine) noexcept {
  if (!kForks) {
    // Release: the call's use of the backend comes before the exit's free, which reads this.
    gateWord.fetch_sub(kCall, std::memory_order_release);
    return;
  }
  Word w = gateWord.load(std::memory_order_relaxed);  // [L1]
  const Word expected = w;
  const Word stepped = threadStep(mine, kStepOut);
  ORVIX_TEST_POINT(GateLeftThread);
  // Release, as above.
  if (ORVIX_UNLIKELY(!gateWord.compare_exchange_strong(  // [L4]
          w, w - kCall, std::memory_order_release, std::memory_order_relaxed))) {
    countOutAgain(expected, w, stepped);
  }
}

inline bool countIn(std::atomic<Word>& mine) noexcept {
  Word w = gateWord.load(std::memory_order_relaxed);  // [E1]
  if (ORVIX_UNLIKELY((w & kExit) != 0)) {             // [E2]
    // Refused at the first look, with nothing counted: threads that keep calling cannot hold
    // the count up and run the exit into its deadline.
    ORVIX_TEST_POINT(GateRefused);
    return false;
  }
  ORVIX_TEST_POINT(GateLookedOpen);
  const Word expected = w;
  const Word stepped = kForks ? threadStep(mine, kStepIn) : 0;
  ORVIX_TEST_POINT(GateOpenAtFirstLook);
  // Acquire: nothing of the call's use of the backend moves ahead of its entry. A swap from the
  // value of the first look, which had no exit bit, admits the call.
  if (ORVIX_UNLIKELY(!gateWord.compare_exchange_strong(  // [E5]
          w, w + kCall, std::memory_order_acquire, std::memory_order_relaxed))) {
    return countInAgain(mine, expected, w, stepped);
  }
  ORVIX_TEST_POINT(GateCountedIn);
  ORVIX_TEST_POINT(GatePassed);
  return true;
}

// This thread's word, once per call: the compiler would otherwise look the thread-local up again
// after the backend call, which costs a call into the dynamic linker each time.
inline std::atomic<Word>& myWordOnce() noexcept {
  std::atomic<Word>* word = &myWord();
#if defined(__GNUC__)
  __asm__("" : "+r"(word));
#endif
  return *word;
}

}  // namespace detail

// Counts a call in while the gate is open, and out again when it goes out of scope. A call that
// the gate refuses (the exit began) must not touch the backend. Never blocks. Inline: it is on
// every admitted call's path.
class Pass {
 public:
  Pass() noexcept : mine_(detail::myWordOnce()), open_(detail::countIn(mine_)) {}
  ~Pass() {
    if (open_) {
      ORVIX_TEST_POINT(GateLeaving);
      detail::countOut(mine_);
    }
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
  std::atomic<detail::Word>& mine_;  // the calling thread's word, looked up once
  const bool open_;
};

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

#if defined(ORVIX_TEST_POINTS)
// For the tests that play races out: the calls the gate counts, the calling thread's own, and the
// sink lock that the fork handlers look after.
long callsInside() noexcept;
long threadCallsInside() noexcept;
std::mutex* watchedSinkLockForTest() noexcept;
#endif

}  // namespace orvix::gate

#endif  // ORVIX_SRC_GATE_H_
