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

}  // namespace
}  // namespace orvix
