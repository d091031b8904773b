// The logging statements at their call site: the level evaluated once and tested before any
// argument, arguments evaluated exactly once and only when the line is written, one statement
// in an unbraced if/else, and statements that a compile-time floor removes.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "statement_floor.h"
#include "support/Capture.h"

namespace orvix {
namespace {

LogLevelType level(std::int32_t value) { return static_cast<LogLevelType>(value); }

// Every argument that goes through counted() adds one here when it is evaluated.
int evaluations = 0;
int counted(int value) {
  ++evaluations;
  return value;
}

// The message of a line, without the trace/debug prefix.
std::string messageOf(const std::string& line) {
  const auto parsed = test::parseLine(line);
  if (!parsed) return "<not a log line: " + line + ">";
  const std::size_t prefix = parsed->text.rfind("]:");
  return prefix == std::string::npos ? parsed->text : parsed->text.substr(prefix + 2);
}

class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override { evaluations = 0; }
  void TearDown() override { Logger::Instance().setLogLevel(LogLevelType::Info); }
};

struct LazyCase {
  std::int32_t setting;
  std::int32_t statement;
  bool written;
};

const LazyCase kLazy[] = {
    {2, 0, false},  {2, 1, false},   {2, 2, true}, {2, 5, true},   {3, 2, false},
    {3, 6, false},  {3, 100, false}, {1, 1, true}, {0, 0, true},   {0, -1, false},
    {0, 100, true}, {5, 4, false},   {5, 5, true}, {-1, 1, false}, {9, 2, true},
};

TEST_F(StatementTest, ArgumentsAreEvaluatedOnceAndOnlyWhenWritten) {
  for (const LazyCase& c : kLazy) {
    Logger::Instance().setLogLevel(level(c.setting));
    evaluations = 0;
    int levelEvaluations = 0;
    const auto lines = test::captureLines([&] {
      ORVIX_LOG((++levelEvaluations, level(c.statement)), "%d %d", counted(1), counted(2));
    });
    const std::string where =
        "setting " + std::to_string(c.setting) + ", statement " + std::to_string(c.statement);
    EXPECT_EQ(levelEvaluations, 1) << where;
    EXPECT_EQ(evaluations, c.written ? 2 : 0) << where;
    ASSERT_EQ(lines.size(), c.written ? 1u : 0u) << where;
    if (c.written) {
      EXPECT_EQ(messageOf(lines[0]), "1 2") << where;
    }
  }
}

TEST_F(StatementTest, NamedLevelsEvaluateOnlyWhatIsWritten) {
  Logger::Instance().setLogLevel(LogLevelType::Warn);
  const auto lines = test::captureLines([] {
    ORVIX_TRACE("trace %d", counted(0));
    ORVIX_DEBUG("debug %d", counted(1));
    ORVIX_INFO("info %d", counted(2));
    ORVIX_WARN("warn %d", counted(3));
    ORVIX_ERROR("error %d", counted(4));
    ORVIX_CRITICAL("critical %d", counted(5));
  });
  EXPECT_EQ(evaluations, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(messageOf(lines[0]), "warn 3");
  EXPECT_EQ(messageOf(lines[1]), "error 4");
  EXPECT_EQ(messageOf(lines[2]), "critical 5");

  // The statement carries its own source position.
  Logger::Instance().setLogLevel(LogLevelType::Debug);
  const int line = __LINE__ + 1;
  const auto debug = test::captureLines([] { ORVIX_DEBUG("at %s", "here"); });
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(test::parseLine(debug[0])->text,
            "[statement_test.cpp]:[" + std::to_string(line) + "]:at here");
}

// Unbraced, the else must belong to the caller's if: a dropped statement must not run it.
TEST_F(StatementTest, StatementIsOneStatementInIfElse) {
  for (const bool condition : {true, false}) {
    for (const LogLevelType setting : {LogLevelType::Info, LogLevelType::Error}) {
      Logger::Instance().setLogLevel(setting);
      int elses = 0;
      const auto lines = test::captureLines([&] {
        if (condition)
          ORVIX_INFO("then");
        else
          ++elses;
        if (condition)
          ORVIX_LOG_FIRST_N(LogLevelType::Info, 0, "first");
        else
          ++elses;
        if (condition)
          ORVIX_LOG_EVERY_N(LogLevelType::Info, 1, "every");
        else
          ++elses;
        if (condition)
          ORVIX_LOG_EVERY_SEC(LogLevelType::Info, 0, "sec");
        else
          ++elses;
      });
      const bool written = condition && setting == LogLevelType::Info;
      EXPECT_EQ(elses, condition ? 0 : 4) << condition << " " << static_cast<int>(setting);
      EXPECT_EQ(lines.size(), written ? 4u : 0u) << condition << " " << static_cast<int>(setting);
    }
  }
}

// statement_floor.cpp is compiled at each floor from 0 to 6: what lies below the floor neither
// writes nor evaluates, even with the threshold at Trace; what lies at or above it behaves as
// without a floor. The floor takes levels above 5 as Info, and passes no negative level.
TEST_F(StatementTest, StatementsBelowTheCompileTimeFloorEvaluateNothing) {
  using Runner = void (*)(LogLevelType, int&);
  const Runner runners[] = {
      &test::runStatementsUnderFloor<0>, &test::runStatementsUnderFloor<1>,
      &test::runStatementsUnderFloor<2>, &test::runStatementsUnderFloor<3>,
      &test::runStatementsUnderFloor<4>, &test::runStatementsUnderFloor<5>,
      &test::runStatementsUnderFloor<6>,
  };
  const char* const named[] = {"trace", "debug", "info", "warn", "error", "critical"};
  const char* const atLevel[] = {"log", "every n", "first n", "every sec"};
  for (int floor = 0; floor <= 6; ++floor) {
    for (const std::int32_t value : {0, 1, 2, 3, 4, 5, 6, 100, -1}) {
      for (const LogLevelType setting : {LogLevelType::Trace, LogLevelType::Critical}) {
        Logger::Instance().setLogLevel(setting);
        evaluations = 0;
        const auto lines = test::captureLines([&] { runners[floor](level(value), evaluations); });

        const auto passes = [&](std::int32_t asLevel) {
          return asLevel >= floor && asLevel >= static_cast<std::int32_t>(setting);
        };
        std::vector<std::string> expected;
        for (std::int32_t k = 0; k < 6; ++k) {
          if (passes(k)) {
            expected.push_back(std::string(named[k]) + " " + std::to_string(expected.size() + 1));
          }
        }
        if (passes(value > 5 ? 2 : value)) {
          for (const char* name : atLevel) {
            expected.push_back(std::string(name) + " " + std::to_string(expected.size() + 1));
          }
        }
        std::vector<std::string> messages;
        for (const auto& line : lines) messages.push_back(messageOf(line));
        const std::string where = "floor " + std::to_string(floor) + ", level " +
                                  std::to_string(value) + ", setting " +
                                  std::to_string(static_cast<int>(setting));
        EXPECT_EQ(messages, expected) << where;
        EXPECT_EQ(evaluations, static_cast<int>(expected.size())) << where;
      }
    }
  }
}

#if !defined(_WIN32)
// A statement that runs after the logger is gone (an exit handler registered before the first
// Instance() runs after the logger's destruction) meets the shut threshold where it stands:
// it evaluates nothing and calls nothing. Linux only: on Windows the program's exit handlers
// run before the DLL's statics are destroyed.
int evaluatedAfterExit = 0;

void logAfterTheLoggerIsGone() {
  ORVIX_CRITICAL("after exit %d", ++evaluatedAfterExit);
  ORVIX_LOG_FIRST_N(LogLevelType::Critical, 0, "after exit %d", ++evaluatedAfterExit);
  std::_Exit(evaluatedAfterExit == 0 ? 0 : 3);
}

TEST(StatementExitTest, StatementAfterTheLoggerIsDestroyedEvaluatesNothing) {
  // A new process of this test binary, so that the handler is registered before the logger.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(logAfterTheLoggerIsGone);
        ORVIX_CRITICAL("before exit %d", 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace orvix
