// One logger across modules: a plugin built with hidden visibility and loaded with RTLD_LOCAL gets
// the executable's instance and writes through it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <orvix/Logger.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

TEST(PluginTest, PluginSharesTheInstanceAndItsLevel) {
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Debug);

  void* plugin = dlopen(ORVIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  using InstanceFn = Logger* (*)();
  using LogFn = void (*)(const char*);
  const auto instance = reinterpret_cast<InstanceFn>(dlsym(plugin, "orvix_plugin_instance"));
  const auto log = reinterpret_cast<LogFn>(dlsym(plugin, "orvix_plugin_log"));
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(log, nullptr);

  EXPECT_EQ(instance(), &logger);
  const auto lines = test::captureLines([&] { log("hello"); });
  ASSERT_EQ(lines.size(), 2u);
  const auto warn = test::parseLine(lines[0]);
  const auto debug = test::parseLine(lines[1]);
  ASSERT_TRUE(warn && debug) << lines[0] << "\n" << lines[1];
  EXPECT_EQ(warn->level, "warning");
  EXPECT_EQ(warn->text, "plugin says hello");
  // The level set here holds in the plugin, and its prefix names the plugin's source file.
  EXPECT_EQ(debug->text, "[plugin.cpp]:[11]:plugin debug");
  EXPECT_NE(spdlog::get("my_logger"), nullptr);

  EXPECT_EQ(dlclose(plugin), 0);
}

// The plugin's statements decide at their call site, and follow the level set here.
TEST(PluginTest, PluginStatementsFollowTheHostsLevel) {
  void* plugin = dlopen(ORVIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  using StatementsFn = void (*)(int*);
  const auto statements = reinterpret_cast<StatementsFn>(dlsym(plugin, "orvix_plugin_statements"));
  ASSERT_NE(statements, nullptr);

  struct Case {
    LogLevelType setting;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {LogLevelType::Info, {"plugin statement info 1", "plugin statement warn 2"}},
      {LogLevelType::Error, {}},
      {LogLevelType::Warn, {"plugin statement warn 1"}},
      {LogLevelType::Debug,
       {"[plugin.cpp]:[17]:plugin statement debug 1", "plugin statement info 2",
        "plugin statement warn 3"}},
  };
  for (const Case& c : cases) {
    Logger::Instance().setLogLevel(c.setting);
    int evaluated = 0;
    const auto lines = test::captureLines([&] { statements(&evaluated); });
    EXPECT_EQ(test::textsOf(lines), c.written) << static_cast<int>(c.setting);
    EXPECT_EQ(evaluated, static_cast<int>(c.written.size())) << static_cast<int>(c.setting);
  }
  Logger::Instance().setLogLevel(LogLevelType::Info);
  EXPECT_EQ(dlclose(plugin), 0);
}

}  // namespace
}  // namespace orvix
