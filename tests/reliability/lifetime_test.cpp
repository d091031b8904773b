// The start and end of the process and of modules: logging before main and from an atexit
// handler, exiting while threads log, a logging plugin loaded and unloaded 200 times, and the
// library itself loaded and unloaded with a plugin, 100 times, by a host that does not link it,
// and a host whose own spdlog calls go on after the library is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

// Level and text of each line, in order.
using ExpectedLines = std::vector<std::pair<std::string, std::string>>;

void expectLines(const std::vector<std::string>& lines, const ExpectedLines& expected) {
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto line = test::parseLine(lines[k]);
    ASSERT_TRUE(line) << lines[k];
    EXPECT_EQ(line->level, expected[k].first);
    EXPECT_EQ(line->text, expected[k].second);
  }
}

TEST(LifetimeTest, LogsFromStaticConstructorBeforeMainAndFromAtexitHandler) {
  std::vector<std::string> lines;
  const test::ChildResult result = test::runChild({ORVIX_RELIABILITY_LIFETIME}, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  expectLines(lines, {
                         {"warning", "early: static constructor of early_module"},
                         {"info", "main: early module loaded=1"},
                         {"info", "main: returning"},
                         {"error", "late: atexit handler"},
                     });
}

class ExitTest : public ::testing::TestWithParam<test::ChildProgram> {};

TEST_P(ExitTest, ExitWhileThreadsAreLoggingNeitherCrashesNorTearsLines) {
  // Each run races the end of the process against eight busy threads; a few runs give the
  // race several chances to go wrong.
  for (int run = 0; run < 5; ++run) {
    std::vector<std::string> lines;
    const test::ChildResult result = test::runChild({GetParam().path, "exit-while-logging"}, lines);
    ASSERT_TRUE(result.exitedCleanly()) << "run " << run << ": " << result.describe();

    std::vector<long> next(8, 0);
    for (const std::string& raw : lines) {
      const auto line = test::parseLine(raw);
      ASSERT_TRUE(line) << raw;
      int t = -1;
      long i = -1;
      int consumed = 0;
      ASSERT_EQ(std::sscanf(line->text.c_str(), "t=%d i=%ld %n", &t, &i, &consumed), 2) << raw;
      ASSERT_TRUE(t >= 0 && t < 8) << raw;
      EXPECT_EQ(line->level, t % 2 == 0 ? "info" : "error") << raw;
      EXPECT_EQ(line->text.substr(static_cast<std::size_t>(consumed)),
                std::string(static_cast<std::size_t>(t) * 100, static_cast<char>('a' + t)) + "|")
          << raw;
      // The levels thread 0 keeps setting (trace to info) admit every line, and only calls that
      // come after the instance is gone are dropped: each thread's lines run without a gap.
      EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << raw;
      next[static_cast<std::size_t>(t)] = i + 1;
    }
  }
}

// spdlog's registry outlives the logger, and so does a static built before the logger that logs
// through spdlog's default from its destructor, after main made "my_logger" that default.
TEST_P(ExitTest, StaticLogsThroughSpdlogsDefaultLoggerAfterTheLoggerIsDestroyed) {
  std::vector<std::string> lines;
  const test::ChildResult result =
      test::runChild({GetParam().path, "default-logger-at-exit"}, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  expectLines(lines, {
                         {"info", "service up"},
                         {"warning", "main: logger built"},
                         {"warning", "main: through my_logger"},
                         {"info", "service down"},
                     });
}

INSTANTIATE_TEST_SUITE_P(Builds, ExitTest, ::testing::ValuesIn(test::childPrograms()),
                         test::childProgramName);

TEST(LifetimeTest, PluginLoadedAndUnloaded200TimesFromFourThreadsSeesOneInstance) {
  constexpr int kCycles = 200;
  constexpr int kLinesPerCycle = 5;
  std::vector<std::string> lines;
  const test::ChildResult result =
      test::runChild({ORVIX_RELIABILITY_CHILD, "plugins", ORVIX_RELIABILITY_PLUGIN,
                      std::to_string(kCycles), "4", std::to_string(kLinesPerCycle)},
                     lines);
  // The child checks the instance address, spdlog's registry and that each dlclose really
  // unloaded the plugin; under AddressSanitizer a leak fails its exit status too.
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();

  int pluginLines = 0;
  long nextHost = 0;
  for (const std::string& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    int cycle = -1;
    int n = -1;
    long host = -1;
    if (std::sscanf(line->text.c_str(), "plugin cycle=%d n=%d", &cycle, &n) == 2) {
      EXPECT_EQ(line->level, "warning");
      EXPECT_EQ(line->text, "plugin cycle=" + std::to_string(cycle) + " n=" + std::to_string(n));
      // Cycles run one after another, so their lines arrive in order.
      EXPECT_EQ(cycle * kLinesPerCycle + n, pluginLines) << raw;
      ++pluginLines;
    } else {
      ASSERT_EQ(std::sscanf(line->text.c_str(), "host n=%ld", &host), 1) << raw;
      EXPECT_EQ(line->text, "host n=" + std::to_string(host));
      EXPECT_EQ(line->level, "error");
      EXPECT_EQ(host, nextHost++) << raw;
    }
  }
  EXPECT_EQ(pluginLines, kCycles * kLinesPerCycle);
}

struct ReloadPlugin {
  const char* name;
  const char* path;
};

std::ostream& operator<<(std::ostream& out, const ReloadPlugin& p) { return out << p.name; }

class ReloadTest : public ::testing::TestWithParam<ReloadPlugin> {};

TEST_P(ReloadTest, LibraryUnloadedWithItsPluginLoadsAgain100Times) {
  constexpr int kCycles = 100;
  std::vector<std::string> lines;
  // The host checks that neither OrvixBase nor spdlog is mapped before the first load, that
  // OrvixBase is unmapped after each unload, and that a fork after each unload works.
  const test::ChildResult result = test::runChild(
      {ORVIX_RELIABILITY_RELOAD_HOST, GetParam().path, std::to_string(kCycles)}, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kCycles));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const std::string& raw = lines[static_cast<std::size_t>(cycle)];
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    EXPECT_EQ(line->level, "warning") << raw;
    EXPECT_EQ(line->text, "plugin cycle=" + std::to_string(cycle) + " n=0") << raw;
  }
}

// log_ from a hidden-visibility plugin, and the statements (which cache the logger in the
// module) from a plugin built with default visibility.
INSTANTIATE_TEST_SUITE_P(Plugins, ReloadTest,
                         ::testing::Values(ReloadPlugin{"HiddenLog", ORVIX_RELIABILITY_PLUGIN},
                                           ReloadPlugin{"DefaultStatements",
                                                        ORVIX_RELIABILITY_STATEMENT_PLUGIN}),
                         [](const ::testing::TestParamInfo<ReloadPlugin>& param) {
                           return std::string(param.param.name);
                         });

struct SpdlogHostCase {
  const char* scenario;  // of spdlog_host.cpp
  ExpectedLines expected;
};

std::ostream& operator<<(std::ostream& out, const SpdlogHostCase& c) { return out << c.scenario; }

class SpdlogHostTest : public ::testing::TestWithParam<SpdlogHostCase> {};

// The host's spdlog outlives the library. Once the logger is gone, by an unload or at exit, the
// host's own spdlog calls still write, through whatever default logger it had chosen.
TEST_P(SpdlogHostTest, HostKeepsLoggingThroughSpdlogAfterTheLoggerIsGone) {
  std::vector<std::string> lines;
  const test::ChildResult result = test::runChild(
      {ORVIX_RELIABILITY_SPDLOG_HOST, GetParam().scenario, ORVIX_RELIABILITY_PLUGIN}, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_EQ(result.err, "");
  expectLines(lines, GetParam().expected);
}

const std::vector<SpdlogHostCase> kSpdlogHostCases = {
    {"unload",
     {{"info", "host start"},
      {"warning", "plugin cycle=0 n=0"},
      {"warning", "host through my_logger"},
      {"info", "host after unload"},
      {"warning", "plugin cycle=1 n=0"},
      {"info", "host after reload"}}},
    {"exit",
     {{"info", "service up"},
      {"warning", "plugin cycle=0 n=0"},
      {"warning", "host through my_logger"},
      {"info", "service down"}}},
    {"own",
     {{"warning", "plugin cycle=0 n=0"},
      {"info", "host's own my_logger after unload"},
      {"info", "host default after unload"}}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, SpdlogHostTest, ::testing::ValuesIn(kSpdlogHostCases),
                         [](const ::testing::TestParamInfo<SpdlogHostCase>& param) {
                           return std::string(param.param.scenario);
                         });

}  // namespace
}  // namespace orvix
