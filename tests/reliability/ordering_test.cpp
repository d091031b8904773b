// The one ordering of the gate that an interleaving model cannot see, replayed as a litmus test:
// a setter held up inside the gate opens the threshold and then looks for the exit bit, while the
// exit sets the bit and then shuts the threshold. With the orders the library uses, the setter
// sees the bit or the threshold ends shut. With weaker ones this machine's store buffer lets the
// setter's store drain after both the exit's shut and its own look, and the threshold stays open,
// which the control below shows, so that the test is known to be able to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "Gate.h"

namespace orvix {
namespace {

constexpr int kOpen = 1;
constexpr int kShut = 2;

// Rounds in which the setter missed the bit and the threshold still ended open.
template <std::memory_order StoreOrder, std::memory_order BitOrder>
long thresholdsLeftOpen(long rounds) {
  std::atomic<std::uint64_t> gate{0};
  std::atomic<int> threshold{0};
  std::atomic<long> started{0};  // the round both threads may run
  std::atomic<int> finished{0};  // threads done with the current round
  std::atomic<bool> sawBit{false};

  // Both wait for the round to start, spinning, so that their accesses meet within nanoseconds.
  std::thread setter([&] {
    for (long r = 1; r <= rounds; ++r) {
      while (started.load(std::memory_order_acquire) != r) {
      }
      threshold.store(kOpen, StoreOrder);
      sawBit.store((gate.load(BitOrder) & 1U) != 0, std::memory_order_relaxed);
      finished.fetch_add(1, std::memory_order_acq_rel);
    }
  });
  std::thread exit([&] {
    for (long r = 1; r <= rounds; ++r) {
      while (started.load(std::memory_order_acquire) != r) {
      }
      gate.fetch_or(1U, BitOrder);
      threshold.store(kShut, StoreOrder);
      finished.fetch_add(1, std::memory_order_acq_rel);
    }
  });
  long open = 0;
  for (long r = 1; r <= rounds; ++r) {
    gate.store(0, std::memory_order_relaxed);
    threshold.store(0, std::memory_order_relaxed);
    finished.store(0, std::memory_order_relaxed);
    started.store(r, std::memory_order_release);
    while (finished.load(std::memory_order_acquire) != 2) {
    }
    if (!sawBit.load(std::memory_order_relaxed) &&
        threshold.load(std::memory_order_relaxed) == kOpen) {
      ++open;
    }
  }
  setter.join();
  exit.join();
  return open;
}

TEST(OrderingTest, ASetterThatMissesTheExitBitNeverLeavesTheThresholdOpen) {
  constexpr long kRounds = 200000;
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "the race needs two cores";
  EXPECT_EQ((thresholdsLeftOpen<gate::kThresholdStoreOrder, gate::kExitBitOrder>(kRounds)), 0);
  // The control: with a release store, the setter's store can wait in the store buffer.
  // ThreadSanitizer runs the threads without a store buffer, and some machines reorder seldom.
  const long weakened =
      thresholdsLeftOpen<std::memory_order_release, std::memory_order_acquire>(kRounds);
  if (weakened == 0) GTEST_SKIP() << "this machine showed no store buffering in the control";
}

}  // namespace
}  // namespace orvix
