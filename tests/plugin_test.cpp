// One logger across modules: a plugin built with hidden visibility and loaded with RTLD_LOCAL gets
// the executable's instance and writes through it; plugins built with default visibility keep
// to themselves what the header gives them, and unload when they are closed.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <orvix/Logger.h>
#include <spdlog/spdlog.h>

#include <fstream>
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

// Whether the file at `path` is mapped into this process.
bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(path) != std::string::npos) return true;
  }
  return false;
}

// What plugin_log(name) writes at Info: in each of its three places, the plain statements and,
// on the first call only, the rate-limited ones (every-N, with n = 2, writes again on the third).
std::vector<std::string> pluginLines(const std::string& name, bool firstCall) {
  std::vector<std::string> lines;
  for (int place = 0; place < 3; ++place) {
    for (const char* statement : {"info", "warn", "error", "critical", "log"}) {
      lines.push_back(name + " " + statement);
    }
    if (!firstCall) continue;
    for (const char* statement : {"every n", "first n", "every sec"}) {
      lines.push_back(name + " " + statement);
    }
  }
  return lines;
}

struct DefaultPlugin {
  std::string name;
  std::string path;
  void* handle = nullptr;

  void* symbol(const char* symbolName) const { return dlsym(handle, symbolName); }
  Logger* cachedLogger() const {
    using CachedFn = void* (*)();
    return static_cast<Logger*>(reinterpret_cast<CachedFn>(symbol("plugin_cached_logger"))());
  }
  std::vector<std::string> log() const {
    using LogFn = void (*)(const char*);
    const auto logFn = reinterpret_cast<LogFn>(symbol("plugin_log"));
    return test::textsOf(test::captureLines([&] { logFn(name.c_str()); }));
  }
};

// Two default-visibility plugins, one of them loaded with RTLD_GLOBAL, in either order: had
// either exported what the header defines, the other would bind to it, use that plugin's cached
// logger instead of its own and keep it mapped after its dlclose; a rate state of the header made
// a unique symbol would keep its plugin mapped for good.
TEST(PluginTest, DefaultVisibilityPluginsEachKeepTheirOwnAndUnloadAtTheirClose) {
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Info);
  struct Case {
    const char* name;
    bool globalLoadedFirst;
    bool globalClosedFirst;
  };
  const Case cases[] = {
      {"global loaded first, closed first", true, true},
      {"global loaded first, closed last", true, false},
      {"global loaded last, closed first", false, true},
      {"global loaded last, closed last", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultPlugin global{"a", ORVIX_DEFAULT_PLUGIN_A};
    DefaultPlugin local{"b", ORVIX_DEFAULT_PLUGIN_B};
    ASSERT_FALSE(mapped(global.path) || mapped(local.path)) << "left mapped by the case before";
    DefaultPlugin* const loadOrder[] = {c.globalLoadedFirst ? &global : &local,
                                        c.globalLoadedFirst ? &local : &global};
    for (DefaultPlugin* plugin : loadOrder) {
      plugin->handle =
          dlopen(plugin->path.c_str(), RTLD_NOW | (plugin == &global ? RTLD_GLOBAL : RTLD_LOCAL));
      ASSERT_NE(plugin->handle, nullptr) << dlerror();
    }

    EXPECT_EQ(global.cachedLogger(), nullptr);
    EXPECT_EQ(local.cachedLogger(), nullptr);
    for (DefaultPlugin* plugin : loadOrder) {
      EXPECT_EQ(plugin->log(), pluginLines(plugin->name, true)) << plugin->name;
      EXPECT_EQ(plugin->cachedLogger(), &logger) << plugin->name;
    }

    DefaultPlugin& closedFirst = c.globalClosedFirst ? global : local;
    DefaultPlugin& closedLast = c.globalClosedFirst ? local : global;
    EXPECT_EQ(dlclose(closedFirst.handle), 0);
    EXPECT_FALSE(mapped(closedFirst.path)) << closedFirst.name << " stays mapped after its close";
    ASSERT_TRUE(mapped(closedLast.path));
    EXPECT_EQ(closedLast.log(), pluginLines(closedLast.name, false));
    EXPECT_EQ(dlclose(closedLast.handle), 0);
    EXPECT_FALSE(mapped(closedLast.path)) << closedLast.name << " stays mapped after its close";
  }
}

}  // namespace
}  // namespace orvix
