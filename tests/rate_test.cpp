// Rate-limited statements: which admitted executions write, exact counts from many threads, the
// steady clock's period, and no argument evaluated by a suppressed execution.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

std::atomic<int> evaluations{0};
int counted(int value) {
  evaluations.fetch_add(1);
  return value;
}

// The number in each line "<word> <number>".
std::vector<int> numbersOf(const std::vector<std::string>& lines) {
  std::vector<int> numbers;
  for (const auto& line : lines) {
    const auto parsed = test::parseLine(line);
    if (!parsed) return {-1};
    numbers.push_back(std::stoi(parsed->text.substr(parsed->text.find(' ') + 1)));
  }
  return numbers;
}

// One statement of each kind per instantiation: its count starts afresh for each case.
template <int kCase>
struct Statements {
  static void everyN(LogLevelType level, int n, int i) {
    ORVIX_LOG_EVERY_N(level, n, "every %d", counted(i));
  }
  static void firstN(LogLevelType level, long n, int i) {
    ORVIX_LOG_FIRST_N(level, n, "first %d", counted(i));
  }
  static void everySec(LogLevelType level, double seconds, int i) {
    ORVIX_LOG_EVERY_SEC(level, seconds, "sec %d", counted(i));
  }
};

struct RateCase {
  int n;
  void (*everyN)(LogLevelType, int, int);
  void (*firstN)(LogLevelType, long, int);
};

#define ORVIX_RATE_CASE(index, n) \
  RateCase { n, &Statements<index>::everyN, &Statements<index>::firstN }
const RateCase kRates[] = {ORVIX_RATE_CASE(0, 1),  ORVIX_RATE_CASE(1, 3), ORVIX_RATE_CASE(2, 7),
                           ORVIX_RATE_CASE(3, 25), ORVIX_RATE_CASE(4, 0), ORVIX_RATE_CASE(5, -4)};
#undef ORVIX_RATE_CASE

class RateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    evaluations = 0;
    Logger::Instance().setLogLevel(LogLevelType::Info);
  }
  void TearDown() override { Logger::Instance().setLogLevel(LogLevelType::Info); }
};

// Executions alternate between a dropped (Debug) and an admitted (Info) level: only the admitted
// ones count, so of the 2k executions i = 0 .. 2k-1 the odd ones are the admitted ones 0 .. k-1.
constexpr int kAdmitted = 20;
LogLevelType alternating(int i) { return i % 2 == 0 ? LogLevelType::Debug : LogLevelType::Info; }

TEST_F(RateTest, EveryNWritesTheFirstOfEachNAdmittedExecutions) {
  for (const RateCase& c : kRates) {
    evaluations = 0;
    const auto lines = test::captureLines([&] {
      for (int i = 0; i < 2 * kAdmitted; ++i) c.everyN(alternating(i), c.n, i / 2);
    });
    std::vector<int> expected;
    for (int admitted = 0; admitted < kAdmitted; ++admitted) {
      if (c.n < 1 || admitted % c.n == 0) expected.push_back(admitted);
    }
    EXPECT_EQ(numbersOf(lines), expected) << "n " << c.n;
    EXPECT_EQ(evaluations, static_cast<int>(expected.size())) << "n " << c.n;
  }
}

TEST_F(RateTest, FirstNWritesTheFirstNAdmittedExecutions) {
  for (const RateCase& c : kRates) {
    evaluations = 0;
    const auto lines = test::captureLines([&] {
      for (int i = 0; i < 2 * kAdmitted; ++i) c.firstN(alternating(i), c.n, i / 2);
    });
    std::vector<int> expected;
    for (int admitted = 0; admitted < kAdmitted; ++admitted) {
      if (c.n < 1 || admitted < c.n) expected.push_back(admitted);
    }
    EXPECT_EQ(numbersOf(lines), expected) << "n " << c.n;
    EXPECT_EQ(evaluations, static_cast<int>(expected.size())) << "n " << c.n;
  }
}

// The count follows the threshold as it is when the statement runs.
TEST_F(RateTest, ExecutionsBelowTheLevelAreNotCounted) {
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 10; ++i) {
      Logger::Instance().setLogLevel(i < 5 ? LogLevelType::Warn : LogLevelType::Info);
      Statements<10>::everyN(LogLevelType::Info, 3, i);
      Statements<10>::firstN(LogLevelType::Info, 2, i);
    }
  });
  EXPECT_EQ(numbersOf(lines), (std::vector<int>{5, 5, 6, 8}));
  EXPECT_EQ(evaluations, 4);
}

constexpr int kThreads = 8;

// Runs `body(i)` kExecutions times on each of kThreads threads, all started together.
constexpr int kExecutions = 3000;
template <typename Body>
std::vector<std::string> fromThreads(Body body) {
  return test::captureLines([&] {
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int i = 0; i < kExecutions; ++i) body(i);
      });
    }
    for (auto& thread : threads) thread.join();
  });
}

TEST_F(RateTest, EveryNCountIsExactFromEightThreads) {
  // Half of the executions are admitted: k = 8 * 1500 = 12000, and ceil(12000 / 7) = 1715.
  const auto lines = fromThreads([](int i) { Statements<20>::everyN(alternating(i), 7, i); });
  EXPECT_EQ(lines.size(), 1715u);
  EXPECT_EQ(evaluations, 1715);
}

TEST_F(RateTest, FirstNCountIsExactFromEightThreads) {
  const auto lines = fromThreads([](int i) {
    Statements<30>::firstN(alternating(i), 1000, i);   // n below k = 12000
    Statements<31>::firstN(alternating(i), 20000, i);  // n above k
  });
  EXPECT_EQ(lines.size(), 1000u + 12000u);
  EXPECT_EQ(evaluations, 13000);
}

TEST_F(RateTest, EverySecondWritesOnceInALongPeriodFromEightThreads) {
  const auto lines = fromThreads([](int i) { Statements<40>::everySec(alternating(i), 3600, i); });
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(evaluations, 1);
}

TEST_F(RateTest, EverySecondWithNoPeriodWritesEveryAdmittedExecution) {
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 10; ++i) {
      Statements<50>::everySec(alternating(i), 0, i);
      Statements<51>::everySec(alternating(i), -2.5, i);
    }
  });
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(evaluations, 10);
}

// No two lines closer than the period: over a run of T seconds at most T / period + 1 lines,
// and more than one once the run is longer than the period.
TEST_F(RateTest, EverySecondWritesAtMostOncePerPeriod) {
  constexpr double kPeriod = 0.02;
  using Clock = std::chrono::steady_clock;
  double elapsed = 0;
  const auto lines = test::captureLines([&] {
    const auto start = Clock::now();
    for (int i = 0; elapsed < 5 * kPeriod; ++i) {
      Statements<60>::everySec(LogLevelType::Info, kPeriod, i);
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
  });
  EXPECT_GE(lines.size(), 2u);
  EXPECT_LE(static_cast<double>(lines.size()), elapsed / kPeriod + 1);
  EXPECT_EQ(evaluations, static_cast<int>(lines.size()));
}

}  // namespace
}  // namespace orvix
