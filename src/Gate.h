// The protocol that keeps the backend safe while the process exits or forks under threads that are
// still logging: the exit gate every call passes, the bounded wait of the exit, the lock-free
// level setter, and the fork handlers. src/Gate.pml models it step for step; scripts/model checks
// every interleaving of a few threads against it. Change the two together.
#ifndef ORVIX_SRC_GATE_H_
#define ORVIX_SRC_GATE_H_

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "orvix/Logger.h"

namespace orvix::gate {

// Counts a call in while the gate is open, and out again when it goes out of scope. A call that
// the gate refuses (the exit began) must not touch the backend. Never blocks.
class Pass {
 public:
  Pass() noexcept;
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  explicit operator bool() const noexcept { return open_; }

 private:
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

// What the fork handlers look after in a child: the reported level and the function that applies
// it (a setter of another thread may have stopped half-way), and the sink's lock and file (another
// thread may have been writing a line). Set when the logger is built, cleared (all null) when its
// backend is freed; the handlers themselves are registered when the library is loaded.
void watch(std::atomic<LogLevelType>* reported, void (*apply)(LogLevelType), std::mutex* sinkLock,
           std::FILE* sinkFile) noexcept;

#if defined(ORVIX_TEST_POINTS)
// For the tests that play races out: the calls the gate counts, the calling thread's own, and the
// sink lock that the fork handlers look after.
long callsInside() noexcept;
long threadCallsInside() noexcept;
std::mutex* watchedSinkLockForTest() noexcept;
#endif

}  // namespace orvix::gate

#endif  // ORVIX_SRC_GATE_H_
