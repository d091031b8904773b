// The level mapping and what each setting admits, observed on the real standard output.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/Capture.h"

#if !defined(_WIN32)
#  include <spdlog/sinks/sink.h>
#  include <spdlog/spdlog.h>  // the registry is shared with this process on Linux
#endif

namespace orvix {
namespace {

LogLevelType level(std::int32_t value) { return static_cast<LogLevelType>(value); }

class LevelTest : public ::testing::Test {
 protected:
  void TearDown() override { Logger::Instance().setLogLevel(LogLevelType::Info); }
};

struct MappingCase {
  std::int32_t value;
  const char* name;  // the level name a message at `value` is written with
};

const MappingCase kMapping[] = {
    {0, "trace"},
    {1, "debug"},
    {2, "info"},
    {3, "warning"},
    {4, "error"},
    {5, "critical"},
    {6, "info"},
    {9, "info"},
    {100, "info"},
    {-1, "info"},
    {std::numeric_limits<std::int32_t>::max(), "info"},
    {std::numeric_limits<std::int32_t>::min(), "info"},
};

TEST_F(LevelTest, GetLogLevelReturnsWhatWasSetUnmapped) {
  Logger& logger = Logger::Instance();
  for (const MappingCase& c : kMapping) {
    logger.setLogLevel(level(c.value));
    EXPECT_EQ(logger.getLogLevel(), level(c.value)) << c.value;
  }
}

#if !defined(_WIN32)
TEST_F(LevelTest, SpdlogLevelIsTheMappedLevel) {
  Logger& logger = Logger::Instance();
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  ASSERT_NE(registered, nullptr);
  for (const MappingCase& c : kMapping) {
    logger.setLogLevel(level(c.value));
    const auto name = spdlog::level::to_string_view(registered->level());
    EXPECT_EQ(std::string(name.data(), name.size()), c.name) << c.value;
  }
}

// What the host's own spdlog calls do to "my_logger": they move spdlog's level (or the sink's),
// never the threshold, so they can only drop more of what setLogLevel admits, and the
// rate-limited statements, which do not test spdlog's level, not even that. setLogLevel puts
// spdlog's level back.
struct HostLevelCase {
  const char* call;
  void (*apply)();
  void (*undo)();
  std::vector<std::string> written;
};

const HostLevelCase kHostLevels[] = {
    {"spdlog::set_level(debug)",
     [] { spdlog::set_level(spdlog::level::debug); },
     [] {},
     {"info", "log_ info", "warn", "every info"}},
    {"spdlog::set_level(warn)",
     [] { spdlog::set_level(spdlog::level::warn); },
     [] {},
     {"warn", "every info"}},
    {"get(\"my_logger\")->set_level(off)",
     [] { spdlog::get("my_logger")->set_level(spdlog::level::off); },
     [] {},
     {"every info"}},
    // The sink's own level filters every record, the rate-limited ones too.
    {"the sink's level off",
     [] { spdlog::get("my_logger")->sinks().front()->set_level(spdlog::level::off); },
     [] { spdlog::get("my_logger")->sinks().front()->set_level(spdlog::level::trace); },
     {}},
};

TEST_F(LevelTest, HostsSpdlogLevelDropsMoreAndAdmitsNothingNew) {
  Logger& logger = Logger::Instance();
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  ASSERT_NE(registered, nullptr);
  for (const HostLevelCase& c : kHostLevels) {
    logger.setLogLevel(LogLevelType::Info);
    c.apply();
    EXPECT_EQ(logger.getLogLevel(), LogLevelType::Info) << c.call;
    EXPECT_TRUE(Logger::shouldLog(LogLevelType::Info)) << c.call;
    EXPECT_FALSE(Logger::shouldLog(LogLevelType::Debug)) << c.call;
    const auto lines = test::captureLines([&] {
      ORVIX_DEBUG("debug");
      ORVIX_INFO("info");
      logger.log_(LogLevelType::Info, "f.cpp", 1, "log_ info");
      ORVIX_WARN("warn");
      ORVIX_LOG_EVERY_N(LogLevelType::Debug, 1, "every debug");
      ORVIX_LOG_EVERY_N(LogLevelType::Info, 1, "every info");
    });
    c.undo();
    EXPECT_EQ(test::textsOf(lines), c.written) << c.call;
    logger.setLogLevel(LogLevelType::Info);
    EXPECT_EQ(registered->level(), spdlog::level::info) << c.call;
  }
}

// A trace or debug call that the threshold admits still passes spdlog's level as spdlog's own
// call would: refused there, it is not written, but a backtrace that "my_logger" keeps takes it,
// prefix and all, and writes it when dumped. The rate-limited statements skip spdlog's level.
TEST_F(LevelTest, PrefixedCallsPassSpdlogsLevelAndReachItsBacktrace) {
  Logger& logger = Logger::Instance();
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  ASSERT_NE(registered, nullptr);
  logger.setLogLevel(LogLevelType::Trace);
  registered->set_level(spdlog::level::info);
  EXPECT_TRUE(test::captureLines([&] {
                logger.log_(LogLevelType::Debug, "dir/f.cpp", 12, "refused %d", 1);
                ORVIX_TRACE("refused %d", 2);
              }).empty());

  registered->enable_backtrace(8);
  int countedLine = 0;
  const auto lines = test::captureLines([&] {
    logger.log_(LogLevelType::Debug, "dir/f.cpp", 12, "kept %d", 1);
    logger.log_(LogLevelType::Trace, ("dir/" + std::string(300, 'g')).c_str(), -4, "kept %d", 2);
    countedLine = __LINE__ + 1;
    ORVIX_LOG_EVERY_N(LogLevelType::Debug, 1, "counted %d", 3);
    registered->dump_backtrace();
  });
  registered->disable_backtrace();
  logger.setLogLevel(LogLevelType::Info);
  std::vector<std::string> texts;
  for (const std::string& text : test::textsOf(lines)) {
    if (text.find("Backtrace") == std::string::npos) texts.push_back(text);
  }
  const std::string counted = "[level_test.cpp]:[" + std::to_string(countedLine) + "]:counted 3";
  EXPECT_EQ(texts, (std::vector<std::string>{counted, "[f.cpp]:[12]:kept 1",
                                             "[" + std::string(300, 'g') + "]:[-4]:kept 2",
                                             counted}));
}
#endif

TEST_F(LevelTest, MessageLevelsAreWrittenUnderTheirMappedName) {
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Trace);
  for (const MappingCase& c : kMapping) {
    if (c.value < 0) continue;  // negative levels are below every threshold
    const auto lines = test::captureLines([&] { logger.log_(level(c.value), "f.cpp", 1, "m"); });
    ASSERT_EQ(lines.size(), 1u) << c.value;
    const auto parsed = test::parseLine(lines[0]);
    ASSERT_TRUE(parsed) << lines[0];
    EXPECT_EQ(parsed->level, c.name) << c.value;
  }
}

struct AdmissionCase {
  std::int32_t setting;
  std::vector<std::int32_t> admitted;  // of kMessageLevels, in order
};

const std::int32_t kMessageLevels[] = {-3, -1, 0, 1, 2, 3, 4, 5, 6, 100};

const AdmissionCase kAdmission[] = {
    {0, {0, 1, 2, 3, 4, 5, 6, 100}},
    {1, {1, 2, 3, 4, 5, 6, 100}},
    {2, {2, 3, 4, 5, 6, 100}},
    {3, {3, 4, 5}},
    {4, {4, 5}},
    {5, {5}},
    // Outside 0 to 5 the setting acts as info.
    {-1, {2, 3, 4, 5, 6, 100}},
    {6, {2, 3, 4, 5, 6, 100}},
    {9, {2, 3, 4, 5, 6, 100}},
};

TEST_F(LevelTest, EachSettingAdmitsExactlyItsLevels) {
  Logger& logger = Logger::Instance();
  for (const AdmissionCase& c : kAdmission) {
    logger.setLogLevel(level(c.setting));
    const auto lines = test::captureLines([&] {
      for (std::int32_t message : kMessageLevels) {
        logger.log_(level(message), "dir/file.cpp", 7, "message at %d", message);
      }
    });
    std::vector<std::int32_t> seen;
    for (const std::string& line : lines) {
      const auto parsed = test::parseLine(line);
      ASSERT_TRUE(parsed) << line;
      const std::size_t at = parsed->text.rfind("message at ");
      ASSERT_NE(at, std::string::npos) << line;
      seen.push_back(std::stoi(parsed->text.substr(at + 11)));
    }
    EXPECT_EQ(seen, c.admitted) << "setting " << c.setting;
  }
}

TEST_F(LevelTest, WarnStopsInfoAndKeepsHigherLevels) {
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Warn);
  EXPECT_EQ(logger.getLogLevel(), LogLevelType::Warn);
  const auto lines = test::captureLines([&] {
    ORVIX_INFO("dropped");
    ORVIX_WARN("kept warn");
    ORVIX_ERROR("kept error");
    ORVIX_CRITICAL("kept critical");
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(test::parseLine(lines[0])->text, "kept warn");
  EXPECT_EQ(test::parseLine(lines[2])->level, "critical");
}

struct DropCase {
  std::int32_t setting;
  std::vector<std::int32_t> dropped;
};

// A dropped call must not evaluate the format: a "%s" with a bad pointer would crash if it did.
// Levels above 5 are dropped wherever info is, negative ones everywhere.
TEST_F(LevelTest, DroppedCallIsNotFormatted) {
  const char* const invalid = reinterpret_cast<const char*>(std::uintptr_t{16});
  const DropCase cases[] = {
      {2, {-3, 0, 1}},
      {3, {-1, 2, 6, 100, std::numeric_limits<std::int32_t>::max()}},
      {5, {4, 6, 9}},
      {0, {-1, std::numeric_limits<std::int32_t>::min()}},
  };
  Logger& logger = Logger::Instance();
  for (const DropCase& c : cases) {
    logger.setLogLevel(level(c.setting));
    const auto lines = test::captureLines([&] {
      for (const std::int32_t dropped : c.dropped) {
        EXPECT_FALSE(Logger::shouldLog(level(dropped))) << c.setting << " " << dropped;
        logger.log_(level(dropped), "f.cpp", 1, "%s", invalid);
        // The rate-limited statements' entry tests no threshold, but a negative level never
        // passes any.
        if (dropped < 0) {
          logger.logCounted_(level(dropped), "f.cpp", 1, "%s", invalid);
        }
      }
    });
    EXPECT_TRUE(lines.empty()) << "setting " << c.setting;
  }
}

}  // namespace
}  // namespace orvix
