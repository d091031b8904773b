// Two threads that race each other round after round, on whatever machine the test meets: the
// CPUs this process may run on (its affinity mask, which taskset, a cgroup's cpuset and a container
// set, unlike std::thread::hardware_concurrency), the racers pinned to two of them, and a barrier
// that spins only briefly before it sleeps, so that a racer whose partner is not running gives its
// CPU away instead of waiting for the scheduler to preempt it. Linux only.
#ifndef ORVIX_TESTS_RELIABILITY_RACERS_H_
#define ORVIX_TESTS_RELIABILITY_RACERS_H_

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace orvix::test {

// The CPUs this process may run on, in ascending order.
inline std::vector<std::size_t> usableCpus() {
  std::vector<std::size_t> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Pins the calling thread to `cpu`. A container may refuse; the race then runs unpinned.
inline void pinTo(std::size_t cpu) noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  (void)::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

inline void cpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// A barrier of `parties` threads, used again for every round. A thread that arrives spins a few
// microseconds for the others, so that they leave within a cache miss of each other when all of
// them run, and then sleeps on a futex until the last one arrives.
class RoundBarrier {
 public:
  explicit RoundBarrier(int parties) noexcept : parties_(parties) {}

  void arriveAndWait() noexcept {
    const std::uint32_t round = round_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parties_) {
      arrived_.store(0, std::memory_order_relaxed);
      // Sequentially consistent with the sleepers' count: either a sleeper sees the new round
      // before it sleeps, or the last one sees the sleeper and wakes it.
      round_.store(round + 1, std::memory_order_seq_cst);
      if (sleepers_.load(std::memory_order_seq_cst) != 0) wake();
      return;
    }
    for (int i = 0; i < kSpins; ++i) {
      if (round_.load(std::memory_order_acquire) != round) return;
      cpuRelax();
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (round_.load(std::memory_order_seq_cst) == round) sleep(round);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  // About 10 to 100 µs of pause instructions, a few hundred times a round of the races here.
  static constexpr int kSpins = 1 << 12;

  void sleep(std::uint32_t round) noexcept {
    // The kernel sleeps only while the word still holds `round`.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&round_), FUTEX_WAIT_PRIVATE, round,
              nullptr, nullptr, 0);
  }
  void wake() noexcept {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&round_), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
  }

  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t),
                "the futex is the atomic's own word");
  const int parties_;
  std::atomic<int> arrived_{0};
  std::atomic<std::uint32_t> round_{0};
  std::atomic<int> sleepers_{0};
};

// Which thread leaves the barrier first, and by how much, depends on which arrived last and on
// how fast the code between the barrier and the race is (it differs by build): one side or the
// other starts late by a few pauses, a different number each round, so that the rounds sweep the
// offsets at which the two parts meet.
inline void stagger(long round, bool second) noexcept {
  if (((round & 16) != 0) != second) return;
  for (long i = round & 15; i > 0; --i) cpuRelax();
}

// What a race of rounds came to.
struct RaceResult {
  long rounds = 0;  // the rounds run, fewer than asked if the time ran out
  long hits = 0;    // the rounds that `first`'s tally counted
};

// Runs up to `rounds` rounds of a race between two threads, each pinned to a CPU of its own where
// the process has two, for at most `budget`. In each round both start together, `first` runs on
// one thread and `second` on the other; once both are done, `tally` runs on the first thread
// (it returns whether the round showed the outcome looked for, and makes the next round ready)
// and `settle` on the second, both before the next round starts. The time limit bounds the test
// on a machine where the racers seldom run at once; the rounds it leaves out only lessen the
// chance of a hit, and the result says how many ran.
template <class First, class Second, class Tally, class Settle>
RaceResult raceRounds(long rounds, std::chrono::seconds budget, First first, Second second,
                      Tally tally, Settle settle) {
  const std::vector<std::size_t> cpus = usableCpus();
  const auto deadline = std::chrono::steady_clock::now() + budget;
  RoundBarrier barrier(2);
  std::atomic<bool> stop{false};
  RaceResult result;
  std::thread other([&] {
    if (cpus.size() >= 2) pinTo(cpus[1]);
    long round = 0;
    for (;;) {
      barrier.arriveAndWait();
      if (stop.load(std::memory_order_relaxed)) return;
      stagger(round++, true);
      second();
      barrier.arriveAndWait();
      settle();
    }
  });
  if (cpus.size() >= 2) pinTo(cpus[0]);
  for (;;) {
    barrier.arriveAndWait();
    if (stop.load(std::memory_order_relaxed)) break;
    stagger(result.rounds, false);
    first();
    barrier.arriveAndWait();
    if (tally()) ++result.hits;
    ++result.rounds;
    // Seen by the other thread after the next start: both leave at the same round.
    if (result.rounds == rounds ||
        ((result.rounds & 1023) == 0 && std::chrono::steady_clock::now() > deadline)) {
      stop.store(true, std::memory_order_relaxed);
    }
  }
  other.join();
  // The main thread runs unpinned again.
  cpu_set_t all;
  CPU_ZERO(&all);
  for (std::size_t cpu : cpus) CPU_SET(cpu, &all);
  (void)::pthread_setaffinity_np(::pthread_self(), sizeof all, &all);
  return result;
}

}  // namespace orvix::test

#endif  // ORVIX_TESTS_RELIABILITY_RACERS_H_
