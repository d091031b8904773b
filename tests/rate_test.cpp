// Rate-limited statements: which admitted executions write, exact counts from many threads, the
// steady clock's period, no argument evaluated by a suppressed execution, and every counted
// execution written though the level changes before its write.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rate_shared.h"
#include "support/Capture.h"
#include "support/StartLine.h"

#if !defined(_WIN32)
#  include <spdlog/spdlog.h>  // the registry is shared with this process on Linux
#endif

namespace orvix {
namespace {

// Run by every evaluation of counted() while set: a level change that falls between a
// statement's test and its write, on the statement's own thread, so that it falls there every
// time.
void (*changeInArgument)() = nullptr;

std::atomic<int> evaluations{0};
int counted(int value) {
  evaluations.fetch_add(1);
  if (changeInArgument != nullptr) changeInArgument();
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
  static void everyNWide(LogLevelType level, long long n, int i) {
    ORVIX_LOG_EVERY_N(level, n, "every %d", counted(i));
  }
  static void firstNWide(LogLevelType level, long long n, int i) {
    ORVIX_LOG_FIRST_N(level, n, "first %d", counted(i));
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
    changeInArgument = nullptr;
    Logger::Instance().setLogLevel(LogLevelType::Info);
  }
  void TearDown() override {
    changeInArgument = nullptr;
    Logger::Instance().setLogLevel(LogLevelType::Info);
  }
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

// n may change from one execution to the next; each execution still takes the next number, also
// while n is 1, and writes when that number is a multiple of the n it brings: with n 1, 1, then
// 3, the executions numbered 0, 1, 3 and 6 write.
TEST_F(RateTest, EveryNNumbersEveryExecutionWhateverItsN) {
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 9; ++i) Statements<80>::everyN(LogLevelType::Info, i < 2 ? 1 : 3, i);
  });
  EXPECT_EQ(numbersOf(lines), (std::vector<int>{0, 1, 3, 6}));
}

// n is as wide as the caller's integer: a count beyond 32 bits is not cut to its low half (2^32
// would be 0, a division by zero for every-N and no line for first-N; 2^32 + 1 would be 1).
TEST_F(RateTest, CountsBeyondThirtyTwoBitsAreKept) {
  struct Case {
    const char* name;
    void (*execute)(LogLevelType, long long, int);
    long long n;
    std::vector<int> expected;
  };
  const long long twoTo32 = 1LL << 32;
  const Case cases[] = {
      {"every 2^32", &Statements<81>::everyNWide, twoTo32, {0}},
      {"every 2^32 + 1", &Statements<82>::everyNWide, twoTo32 + 1, {0}},
      {"every 2^62", &Statements<83>::everyNWide, 1LL << 62, {0}},
      {"first 2^32", &Statements<84>::firstNWide, twoTo32, {0, 1, 2, 3, 4}},
      {"first 2^32 + 1", &Statements<85>::firstNWide, twoTo32 + 1, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const auto lines = test::captureLines([&] {
      for (int i = 0; i < 5; ++i) c.execute(LogLevelType::Info, c.n, i);
    });
    EXPECT_EQ(numbersOf(lines), c.expected) << c.name;
  }
}

// A counted line at trace or debug carries the source position, as every other line at those
// levels does; from info up it carries none.
TEST_F(RateTest, CountedTraceAndDebugLinesCarryTheSourcePosition) {
  Logger::Instance().setLogLevel(LogLevelType::Trace);
  for (const LogLevelType level :
       {LogLevelType::Trace, LogLevelType::Debug, LogLevelType::Info, LogLevelType::Warn}) {
    int line = 0;
    const auto lines = test::captureLines([&] {
      line = __LINE__ + 1;
      ORVIX_LOG_EVERY_N(level, 1, "every %d", 1);
      ORVIX_LOG_FIRST_N(level, 100, "first %d", 2);
      ORVIX_LOG_EVERY_SEC(level, 0, "sec %d", 3);
    });
    const bool prefixed = level <= LogLevelType::Debug;
    const auto at = [&](int offset) {
      return prefixed ? "[rate_test.cpp]:[" + std::to_string(line + offset) + "]:" : std::string();
    };
    EXPECT_EQ(test::textsOf(lines),
              (std::vector<std::string>{at(0) + "every 1", at(1) + "first 2", at(2) + "sec 3"}))
        << static_cast<int>(level);
  }
}

#if !defined(_WIN32)
// A host that enables spdlog's backtrace on "my_logger" finds the counted lines in its dump, as
// it finds the others.
TEST_F(RateTest, CountedLinesAreInTheBacktrace) {
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  ASSERT_NE(registered, nullptr);
  registered->enable_backtrace(16);
  const auto lines = test::captureLines([&] {
    ORVIX_LOG_EVERY_N(LogLevelType::Info, 1, "every %d", 1);
    ORVIX_LOG_FIRST_N(LogLevelType::Warn, 1, "first %d", 2);
    ORVIX_LOG_EVERY_SEC(LogLevelType::Error, 0, "sec %d", 3);
    ORVIX_INFO("plain %d", 4);
    registered->dump_backtrace();
  });
  registered->disable_backtrace();
  const std::vector<std::string> written = {"every 1", "first 2", "sec 3", "plain 4"};
  std::vector<std::string> expected = written;
  expected.push_back("****************** Backtrace Start ******************");
  expected.insert(expected.end(), written.begin(), written.end());
  expected.push_back("****************** Backtrace End ********************");
  EXPECT_EQ(test::textsOf(lines), expected);
}
#endif

// A statement in an inline function is one statement, also when translation units that number
// their statements differently run their copies of it by turns.
TEST_F(RateTest, AnInlineFunctionsStatementCountsOnceAcrossTranslationUnits) {
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 6; ++i) {
      if (i % 2 == 0) {
        test::everyThirdShared(i);
      } else {
        test::everyThirdSharedElsewhere(i);
      }
    }
  });
  EXPECT_EQ(numbersOf(lines), (std::vector<int>{0, 3}));
}

// What the compilers make of a statement in a lambda held by an inline static data member: each
// translation unit counts on its own, so of six executions, three in each unit, every third
// writes the first of each unit's (0 and 1) where one count would write 0 and 3. Pinned for
// GCC and Clang (GCC 12 and Clang 14 do this); should one of them start to give the closure type
// the member's linkage, this fails, and docs/logging-statements.md is to say so.
TEST_F(RateTest, AStatementInAnInlineMembersLambdaCountsPerTranslationUnit) {
#if !defined(__GNUC__)
  GTEST_SKIP() << "pinned for GCC and Clang only";
#endif
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 6; ++i) {
      if (i % 2 == 0) {
        test::InlineHandlers::everyThird(i);
      } else {
        test::everyThirdMemberElsewhere(i);
      }
    }
  });
  EXPECT_EQ(numbersOf(lines), (std::vector<int>{0, 1}));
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

struct LevelChangeCase {
  const char* change;
  LogLevelType level;  // the setting before each execution, and the statements' level
  const char* name;    // the level name its lines are written with
  void (*apply)();
  void (*everyN)(LogLevelType, int, int);
  void (*firstN)(LogLevelType, long, int);
  void (*everySec)(LogLevelType, double, int);
};

#define ORVIX_CHANGE_CASE(index, change, level, name, apply)                            \
  LevelChangeCase {                                                                     \
    change, level, name, apply, &Statements<index>::everyN, &Statements<index>::firstN, \
        &Statements<index>::everySec                                                    \
  }
const LevelChangeCase kLevelChanges[] = {
    ORVIX_CHANGE_CASE(100, "setLogLevel(Warn) at info", LogLevelType::Info, "info",
                      [] { Logger::Instance().setLogLevel(LogLevelType::Warn); }),
    ORVIX_CHANGE_CASE(101, "setLogLevel(Error) at debug", LogLevelType::Debug, "debug",
                      [] { Logger::Instance().setLogLevel(LogLevelType::Error); }),
    ORVIX_CHANGE_CASE(102, "setLogLevel(Critical) at error", LogLevelType::Error, "error",
                      [] { Logger::Instance().setLogLevel(LogLevelType::Critical); }),
#if !defined(_WIN32)
    // The host moving spdlog's level alone: the threshold still admits.
    ORVIX_CHANGE_CASE(103, "my_logger's spdlog level off at info", LogLevelType::Info, "info",
                      [] { spdlog::get("my_logger")->set_level(spdlog::level::off); }),
    ORVIX_CHANGE_CASE(104, "spdlog::set_level(critical) at trace", LogLevelType::Trace, "trace",
                      [] { spdlog::set_level(spdlog::level::critical); }),
#endif
};
#undef ORVIX_CHANGE_CASE

// Each execution is admitted at the level set before it, and its own argument then changes the
// level: the count promised the line before the change, so it is written, at the statement's
// level: min(k, n) lines for first-N, ceil(k/n) for every-N, one per evaluated argument list.
TEST_F(RateTest, CountedExecutionIsWrittenThoughItsArgumentChangesTheLevel) {
  constexpr int kExecutions = 5;
  for (const LevelChangeCase& c : kLevelChanges) {
    struct Run {
      const char* statement;
      void (*execute)(const LevelChangeCase&, int);
      std::vector<int> expected;
    };
    const Run runs[] = {
        {"every 2", [](const LevelChangeCase& s, int i) { s.everyN(s.level, 2, i); }, {0, 2, 4}},
        {"first 3", [](const LevelChangeCase& s, int i) { s.firstN(s.level, 3, i); }, {0, 1, 2}},
        {"every hour", [](const LevelChangeCase& s, int i) { s.everySec(s.level, 3600, i); }, {0}},
    };
    for (const Run& run : runs) {
      evaluations = 0;
      const auto lines = test::captureLines([&] {
        for (int i = 0; i < kExecutions; ++i) {
          Logger::Instance().setLogLevel(c.level);
          changeInArgument = c.apply;
          run.execute(c, i);
          changeInArgument = nullptr;
        }
      });
      const std::string where = std::string(c.change) + ", " + run.statement;
      EXPECT_EQ(numbersOf(lines), run.expected) << where;
      EXPECT_EQ(evaluations, static_cast<int>(run.expected.size())) << where;
      for (const std::string& line : lines) {
        const auto parsed = test::parseLine(line);
        EXPECT_TRUE(parsed && parsed->level == c.name) << where << ": " << line;
      }
    }
  }
}

constexpr int kThreads = 8;

// Runs `body(i)` for i = 0 .. executions-1 on each of kThreads threads, all started together.
// The statements' state is shared by all threads: the counts below are exact only if every
// update of it is atomic. Many executions per thread, most of them suppressed and cheap, keep
// the threads on the statement's state at the same time, so that an update that is not atomic
// loses counts almost at once.
template <typename Body>
std::vector<std::string> fromThreads(int executions, Body body) {
  return test::captureLines([&] {
    test::StartLine start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arriveAndWait();
        for (int i = 0; i < executions; ++i) body(i);
      });
    }
    for (auto& thread : threads) thread.join();
  });
}

// The state of a rate-limited statement that holds each of two threads just after its first
// operation on it until the other has done its first too: the two executions meet inside the
// statement, both having read the state before either goes on, the case that an update that is
// not atomic gets wrong. A thread that waits sleeps, so that the other one gets to run where the
// two share a CPU, and gives up after a time far beyond any start of a thread, so that a fault
// cannot hang.
template <typename T>
class MeetingState {
 public:
  explicit MeetingState(T initial) : value_(initial) {}

  T load(std::memory_order order) {
    const T value = value_.load(order);
    meet();
    return value;
  }
  void store(T value, std::memory_order order) {
    value_.store(value, order);
    meet();
  }
  T fetch_add(T value, std::memory_order order) {
    const T old = value_.fetch_add(value, order);
    meet();
    return old;
  }
  bool compare_exchange_strong(T& expected, T desired, std::memory_order order) {
    const bool exchanged = value_.compare_exchange_strong(expected, desired, order);
    meet();
    return exchanged;
  }

 private:
  void meet() {
    thread_local const MeetingState* met = nullptr;
    if (met == this) return;
    met = this;
    std::unique_lock<std::mutex> lock(mutex_);
    if (++arrived_ == 2) {
      bothArrived_.notify_all();
      return;
    }
    bothArrived_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_ == 2; });
  }

  std::atomic<T> value_;
  std::mutex mutex_;
  std::condition_variable bothArrived_;
  int arrived_ = 0;
};

// Two executions that meet in the statement's state: exactly one of them writes.
TEST(RateStateTest, TwoExecutionsThatMeetWriteOnce) {
  struct Case {
    const char* name;
    bool (*execute)(MeetingState<unsigned long long>&, MeetingState<long long>&);
  };
  const Case cases[] = {
      {"every 2", [](MeetingState<unsigned long long>& count,
                     MeetingState<long long>&) { return detail::everyN(count, 2); }},
      {"first 1", [](MeetingState<unsigned long long>& count,
                     MeetingState<long long>&) { return detail::firstN(count, 1); }},
      {"every hour", [](MeetingState<unsigned long long>&,
                        MeetingState<long long>& due) { return detail::everyPeriod(due, 3600); }},
  };
  for (const Case& c : cases) {
    MeetingState<unsigned long long> count(0);
    MeetingState<long long> due(detail::kDueAtOnce);
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&] {
        if (c.execute(count, due)) written.fetch_add(1);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(written.load(), 1) << c.name;
  }
}

TEST_F(RateTest, EveryNCountIsExactFromEightThreads) {
  // Half of the executions are admitted: k = 8 * 100000 = 800000, and ceil(800000 / 999) = 801.
  const auto lines =
      fromThreads(200000, [](int i) { Statements<20>::everyN(alternating(i), 999, i); });
  EXPECT_EQ(lines.size(), 801u);
  EXPECT_EQ(evaluations, 801);
}

TEST_F(RateTest, FirstNCountIsExactFromEightThreads) {
  // n below k = 8 * 100000, and n above k = 8 * 1500.
  auto lines = fromThreads(200000, [](int i) { Statements<30>::firstN(alternating(i), 3000, i); });
  EXPECT_EQ(lines.size(), 3000u);
  EXPECT_EQ(evaluations, 3000);
  evaluations = 0;
  lines = fromThreads(3000, [](int i) { Statements<31>::firstN(alternating(i), 20000, i); });
  EXPECT_EQ(lines.size(), 12000u);
  EXPECT_EQ(evaluations, 12000);
}

// Eight threads run the statements while another thread changes the level between Info and Warn
// all along: of the executions each statement counts, every one whose arguments it evaluated
// writes its line. The threads run until the statements have evaluated kEvaluated argument
// lists, however long the level stays at Warn (a deadline keeps a fault from hanging the test).
TEST_F(RateTest, EveryEvaluatedExecutionIsWrittenWhileAnotherThreadChangesTheLevel) {
  constexpr int kEvaluated = 3000;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::atomic<bool> done{false};
  std::atomic<int> changes{0};
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      Logger::Instance().setLogLevel(i % 2 == 0 ? LogLevelType::Warn : LogLevelType::Info);
      changes.fetch_add(1);
    }
  });
  while (changes.load() < 2) std::this_thread::yield();
  const auto lines = test::captureLines([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; evaluations.load() < kEvaluated && Clock::now() < deadline; ++i) {
          Statements<110>::everyN(LogLevelType::Info, 3, i);
          Statements<110>::firstN(LogLevelType::Info, 1000000, i);
          Statements<110>::everySec(LogLevelType::Info, 0, i);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });
  done = true;
  changer.join();
  EXPECT_GE(evaluations, kEvaluated);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(evaluations.load()));
  for (const std::string& line : lines) {
    ASSERT_TRUE(test::parseLine(line)) << line;
  }
}

TEST_F(RateTest, EverySecondWritesOnceInALongPeriodFromEightThreads) {
  const auto lines =
      fromThreads(3000, [](int i) { Statements<40>::everySec(alternating(i), 3600, i); });
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(evaluations, 1);
}

// When a period ends, all threads find the statement due at once; one of them writes. Each
// written line carries two times: one taken just before its statement read the clock, and one
// when its argument was evaluated, just after. Reads that moved the period on are a period apart,
// and each lies between its line's two times, so any two lines have times a period apart
// whatever held their threads up in between; two lines of one period, read microseconds apart,
// have not.
TEST_F(RateTest, EverySecondWritesOncePerPeriodFromEightThreads) {
  using Clock = std::chrono::steady_clock;
  constexpr double kPeriod = 0.05;
  constexpr long long kPeriodNanoseconds = 50000000;
  const auto start = Clock::now();
  const auto nanosecondsNow = [start] {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  };
  const auto lines = test::captureLines([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (long long before = 0; (before = nanosecondsNow()) < 500000000;) {
          ORVIX_LOG_EVERY_SEC(LogLevelType::Info, kPeriod, "at %lld %lld", before,
                              nanosecondsNow());
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });
  struct Span {
    long long before;
    long long after;
  };
  std::vector<Span> spans;
  for (const std::string& line : lines) {
    const auto parsed = test::parseLine(line);
    Span span{-1, -1};
    ASSERT_TRUE(parsed &&
                std::sscanf(parsed->text.c_str(), "at %lld %lld", &span.before, &span.after) == 2)
        << line;
    spans.push_back(span);
  }
  ASSERT_GE(spans.size(), 2u);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    for (std::size_t j = i + 1; j < spans.size(); ++j) {
      const long long apart =
          std::max(spans[j].after - spans[i].before, spans[i].after - spans[j].before);
      EXPECT_GE(apart, kPeriodNanoseconds)
          << "lines " << lines[i] << " and " << lines[j] << " fall in one period";
    }
  }
}

TEST_F(RateTest, EverySecondWithNoPeriodWritesEveryAdmittedExecution) {
  const auto lines = test::captureLines([] {
    for (int i = 0; i < 10; ++i) {
      Statements<50>::everySec(alternating(i), 0, i);
      Statements<51>::everySec(alternating(i), -2.5, i);
      Statements<52>::everySec(alternating(i), std::numeric_limits<double>::quiet_NaN(), i);
    }
  });
  EXPECT_EQ(lines.size(), 15u);
  EXPECT_EQ(evaluations, 15);
}

// A period too long for the clock's nanoseconds (2^63 ns is 9.2e9 s) still writes the first
// execution and then none: the time it sets for the next one must not wrap into the past. The
// periods around the clamp (4.6e18 ns) and from 2^63 ns on, the first that no long long holds,
// where a clamp made after the conversion, or at a higher bound, comes too late.
TEST_F(RateTest, EverySecondWithAPeriodBeyondTheClockWritesOnce) {
  struct Case {
    const char* name;
    double seconds;
    void (*everySec)(LogLevelType, double, int);
  };
  const Case cases[] = {
      {"the longest period below the clamp", std::nextafter(4.6e9, 0.0), &Statements<74>::everySec},
      {"4.6e9 s, the clamp", 4.6e9, &Statements<75>::everySec},
      {"9.2e9 s, below 2^63 ns", 9.2e9, &Statements<76>::everySec},
      {"2^63 ns", std::ldexp(1.0, 63) / 1e9, &Statements<77>::everySec},
      {"9.25e9 s", 9.25e9, &Statements<78>::everySec},
      {"9.3e9 s", 9.3e9, &Statements<73>::everySec},
      {"1e12 s", 1e12, &Statements<70>::everySec},
      {"1e300 s", 1e300, &Statements<79>::everySec},
      {"infinity", std::numeric_limits<double>::infinity(), &Statements<71>::everySec},
      {"largest double", std::numeric_limits<double>::max(), &Statements<72>::everySec},
  };
  for (const Case& c : cases) {
    evaluations = 0;
    const auto lines = test::captureLines([&] {
      for (int i = 0; i < 2 * kAdmitted; ++i) c.everySec(alternating(i), c.seconds, i / 2);
    });
    EXPECT_EQ(numbersOf(lines), std::vector<int>{0}) << c.name;
    EXPECT_EQ(evaluations, 1) << c.name;
  }
}

// No two lines closer than the period: over a run of T seconds at most T / period + 1 lines,
// and more than one once the run is longer than the period. The run ends with an execution that
// began periods after the first one had returned, so that one more line is due however long the
// thread was held up anywhere in between.
TEST_F(RateTest, EverySecondWritesAtMostOncePerPeriod) {
  constexpr double kPeriod = 0.02;
  using Clock = std::chrono::steady_clock;
  const auto secondsSince = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };
  double elapsed = 0;
  const auto lines = test::captureLines([&] {
    const auto start = Clock::now();
    Statements<60>::everySec(LogLevelType::Info, kPeriod, 0);
    const auto first = Clock::now();
    for (int i = 1;; ++i) {
      const double began = secondsSince(first);
      Statements<60>::everySec(LogLevelType::Info, kPeriod, i);
      if (began >= 5 * kPeriod) break;
    }
    elapsed = secondsSince(start);
  });
  EXPECT_GE(lines.size(), 2u);
  EXPECT_LE(static_cast<double>(lines.size()), elapsed / kPeriod + 1);
  EXPECT_EQ(evaluations, static_cast<int>(lines.size()));
}

}  // namespace
}  // namespace orvix
