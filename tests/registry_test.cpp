// The logger's place in spdlog's registry, which the library shares with the rest of the process:
// a fresh logger, and a construction that fails on a name another module already holds.
//
// Each test needs a process in which Instance() has not been called yet; CTest runs every test in
// a process of its own.
#include <gtest/gtest.h>
#include <orvix/Logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

TEST(RegistryTest, FreshLoggerIsRegisteredAtInfo) {
  Logger& logger = Logger::Instance();
  EXPECT_EQ(logger.getLogLevel(), LogLevelType::Info);
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->level(), spdlog::level::info);
}

// A statement that is dropped at its call site, before anything built the logger, builds none:
// before the first Instance() the threshold is Info. The first admitted one builds it.
TEST(RegistryTest, DroppedStatementBeforeTheFirstInstanceBuildsNoLogger) {
  int evaluated = 0;
  ORVIX_DEBUG("debug %d", ++evaluated);
  ORVIX_LOG_EVERY_N(LogLevelType::Trace, 1, "trace %d", ++evaluated);
  ORVIX_LOG(static_cast<LogLevelType>(-1), "negative %d", ++evaluated);
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(spdlog::get("my_logger"), nullptr);

  const auto lines = test::captureLines([&] { ORVIX_INFO("info %d", ++evaluated); });
  EXPECT_EQ(evaluated, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(test::parseLine(lines[0])->text, "info 1");
  EXPECT_NE(spdlog::get("my_logger"), nullptr);
}

// The registry gives a new logger its global level, which the construction then replaces with
// info: the host's spdlog::set_level from before the first Instance() does not reach this logger.
TEST(RegistryTest, HostsSpdlogLevelFromBeforeTheFirstInstanceDoesNotApply) {
  spdlog::set_level(spdlog::level::err);
  const auto lines = test::captureLines([] { ORVIX_INFO("info %d", 1); });
  EXPECT_EQ(test::textsOf(lines), std::vector<std::string>{"info 1"});
  EXPECT_EQ(spdlog::get("my_logger")->level(), spdlog::level::info);
}

TEST(RegistryTest, DuplicateNameFailsAndTheNextCallTriesAgain) {
  // Another module got there first.
  const auto foreign = spdlog::create<spdlog::sinks::null_sink_mt>("my_logger");
  EXPECT_THROW(Logger::Instance(), spdlog::spdlog_ex);
  EXPECT_THROW(Logger::Instance(), spdlog::spdlog_ex);
  // The failed constructions left the other module's logger alone.
  EXPECT_EQ(spdlog::get("my_logger"), foreign);

  spdlog::drop("my_logger");
  Logger* logger = nullptr;
  const auto lines = test::captureLines([&] {
    logger = &Logger::Instance();
    logger->log_(LogLevelType::Info, "app.cpp", 1, "after retry %d", 1);
  });
  ASSERT_EQ(lines.size(), 1u);
  const auto parsed = test::parseLine(lines[0]);
  ASSERT_TRUE(parsed) << lines[0];
  EXPECT_EQ(parsed->text, "after retry 1");
  EXPECT_EQ(&Logger::Instance(), logger);
  EXPECT_NE(spdlog::get("my_logger"), foreign);
}

// Whatever builds the logger first meets the other module's "my_logger": Instance() itself, or an
// application's first admitted statement. What reaches the caller is spdlog's own exception type,
// and its text says who failed, on which name, and how to go on; going on that way works.
struct FirstCall {
  const char* name;
  void (*call)();
  std::vector<std::string> written;  // once the name is free
};

void PrintTo(const FirstCall& first, std::ostream* out) { *out << first.name; }

class DuplicateNameTest : public ::testing::TestWithParam<FirstCall> {};

TEST_P(DuplicateNameTest, ThrowsSpdlogExceptionNamingOrvixBaseTheNameAndTheWayOut) {
  const FirstCall& first = GetParam();
  const auto foreign = spdlog::create<spdlog::sinks::null_sink_mt>("my_logger");
  std::string text;
  try {
    first.call();
    ADD_FAILURE() << first.name << " did not throw";
  } catch (const spdlog::spdlog_ex& failure) {
    text = failure.what();
  }
  for (const char* part :
       {"OrvixBase", "named 'my_logger'", "under another name",
        "spdlog::drop(\"my_logger\") before the first orvix::Logger::Instance()"}) {
    EXPECT_NE(text.find(part), std::string::npos) << "no \"" << part << "\" in: " << text;
  }
  EXPECT_EQ(spdlog::get("my_logger"), foreign);

  spdlog::drop("my_logger");
  const auto lines = test::captureLines(first.call);
  EXPECT_EQ(test::textsOf(lines), first.written);
  EXPECT_NE(spdlog::get("my_logger"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    FirstCalls, DuplicateNameTest,
    ::testing::Values(FirstCall{"Instance", [] { Logger::Instance(); }, {}},
                      FirstCall{"OrvixInfo", [] { ORVIX_INFO("first %d", 1); }, {"first 1"}},
                      FirstCall{"OrvixLogFirstN",
                                [] { ORVIX_LOG_FIRST_N(LogLevelType::Warn, 5, "first %d", 2); },
                                {"first 2"}}),
    [](const ::testing::TestParamInfo<FirstCall>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvix
