// The one ordering of the gate that an interleaving model cannot see, replayed as a litmus test:
// a setter held up inside the gate opens the threshold and then looks for the exit bit, while the
// exit sets the bit and then shuts the threshold. With the orders the library uses, the setter
// sees the bit or the threshold ends shut. With weaker ones this machine's store buffer lets the
// setter's store drain after both the exit's shut and its own look, and the threshold stays open,
// which the control below shows, so that the test is known to be able to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "Gate.h"
#include "Racers.h"

namespace orvix {
namespace {

constexpr int kOpen = 1;
constexpr int kShut = 2;

// Races the setter's steps against the exit's; counts the rounds in which the setter missed the
// bit and the threshold still ended open.
template <std::memory_order StoreOrder, std::memory_order BitOrder>
test::RaceResult thresholdsLeftOpen(long rounds) {
  // Each on a line of its own, as in the library, so that the store waits for its line.
  alignas(128) std::atomic<std::uint64_t> gate{0};
  alignas(128) std::atomic<int> threshold{0};
  alignas(128) std::atomic<bool> sawBit{false};
  return test::raceRounds(
      rounds, std::chrono::seconds(20),
      [&] {
        threshold.store(kOpen, StoreOrder);
        sawBit.store((gate.load(BitOrder) & 1U) != 0, std::memory_order_relaxed);
      },
      [&] {
        gate.fetch_or(1U, BitOrder);
        threshold.store(kShut, StoreOrder);
      },
      [&] {
        const bool leftOpen = !sawBit.load(std::memory_order_relaxed) &&
                              threshold.load(std::memory_order_relaxed) == kOpen;
        gate.store(0, std::memory_order_relaxed);
        threshold.store(0, std::memory_order_relaxed);
        return leftOpen;
      },
      [] {});
}

TEST(OrderingTest, ASetterThatMissesTheExitBitNeverLeavesTheThresholdOpen) {
  constexpr long kRounds = 200000;
  const std::size_t cpus = test::usableCpus().size();
  if (cpus < 2) GTEST_SKIP() << "the race needs two CPUs at once; this process may use " << cpus;
  const test::RaceResult kept =
      thresholdsLeftOpen<gate::kThresholdStoreOrder, gate::kExitBitOrder>(kRounds);
  EXPECT_EQ(kept.hits, 0) << "in " << kept.rounds << " rounds";
  // The control: with a release store, the setter's store can wait in the store buffer.
  // ThreadSanitizer runs the threads without a store buffer, and some machines reorder seldom.
  const test::RaceResult weakened =
      thresholdsLeftOpen<std::memory_order_release, std::memory_order_acquire>(kRounds);
  std::printf("%ld of %ld rounds left open with the library's orders, %ld of %ld without\n",
              kept.hits, kept.rounds, weakened.hits, weakened.rounds);
  if (weakened.hits == 0) {
    GTEST_SKIP() << "this machine showed no store buffering in the control (" << weakened.rounds
                 << " rounds)";
  }
}

}  // namespace
}  // namespace orvix
