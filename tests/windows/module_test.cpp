// One logger for the whole process: a DLL loaded with LoadLibrary shares the executable's
// instance, its level and its output.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <orvix/Logger.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

using ModuleLoggerFn = Logger* (*)();
using ModuleLogFn = void (*)(int, const char*);
using ModuleLogLineFn = int (*)();
using ModuleStatementsFn = void (*)(int*);

// The second module, loaded for the lifetime of the object.
class SecondModule {
 public:
  SecondModule() : module_(LoadLibraryA(ORVIX_SECOND_MODULE)) {
    if (module_ == nullptr) return;
    logger = symbol<ModuleLoggerFn>("orvixModuleLogger");
    log = symbol<ModuleLogFn>("orvixModuleLog");
    logLine = symbol<ModuleLogLineFn>("orvixModuleLogLine");
    statements = symbol<ModuleStatementsFn>("orvixModuleStatements");
  }
  ~SecondModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  SecondModule(const SecondModule&) = delete;
  SecondModule& operator=(const SecondModule&) = delete;

  bool loaded() const {
    return logger != nullptr && log != nullptr && logLine != nullptr && statements != nullptr;
  }

  ModuleLoggerFn logger = nullptr;
  ModuleLogFn log = nullptr;
  ModuleLogLineFn logLine = nullptr;
  ModuleStatementsFn statements = nullptr;

 private:
  template <typename Fn>
  Fn symbol(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  HMODULE module_;
};

// Each test runs in a process of its own, so here the module makes the process's first call.
TEST(ModuleTest, InstanceBuiltByTheModuleIsTheExecutablesInstance) {
  SecondModule module;
  ASSERT_TRUE(module.loaded()) << "LoadLibrary(" ORVIX_SECOND_MODULE ") failed: " << GetLastError();
  Logger* const from_module = module.logger();
  EXPECT_EQ(from_module, &Logger::Instance());
  EXPECT_EQ(module.logger(), from_module);
}

TEST(ModuleTest, ModuleLogsThroughTheOneLoggerAtTheSetLevel) {
  Logger& logger = Logger::Instance();
  SecondModule module;
  ASSERT_TRUE(module.loaded()) << "LoadLibrary(" ORVIX_SECOND_MODULE ") failed: " << GetLastError();

  logger.setLogLevel(LogLevelType::Warn);
  EXPECT_EQ(module.logger()->getLogLevel(), LogLevelType::Warn);
  auto lines = test::captureLines([&] {
    module.log(static_cast<int>(LogLevelType::Info), "dropped");
    ORVIX_WARN("from the executable");
    module.log(static_cast<int>(LogLevelType::Error), "kept");
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(test::parseLine(lines[0])->text, "from the executable");
  const auto kept = test::parseLine(lines[1]);
  ASSERT_TRUE(kept) << lines[1];
  EXPECT_EQ(kept->level, "error");
  EXPECT_EQ(kept->text, "module: kept");

  // A level the module sets holds for the executable too; its debug lines carry its own source
  // position.
  module.logger()->setLogLevel(LogLevelType::Debug);
  EXPECT_EQ(logger.getLogLevel(), LogLevelType::Debug);
  lines = test::captureLines([&] { module.log(static_cast<int>(LogLevelType::Debug), "d"); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(test::parseLine(lines[0])->text,
            "[second_module.cpp]:[" + std::to_string(module.logLine()) + "]:module: d");
  logger.setLogLevel(LogLevelType::Info);
}

// The module's statements decide at their call site, on the level the executable set, and
// evaluate nothing they do not write.
TEST(ModuleTest, ModuleStatementsFollowTheExecutablesLevel) {
  SecondModule module;
  ASSERT_TRUE(module.loaded()) << "LoadLibrary(" ORVIX_SECOND_MODULE ") failed: " << GetLastError();
  struct Case {
    LogLevelType setting;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {LogLevelType::Info, {"module statement info 1", "module statement warn 2"}},
      {LogLevelType::Critical, {}},
      {LogLevelType::Warn, {"module statement warn 1"}},
  };
  for (const Case& c : cases) {
    Logger::Instance().setLogLevel(c.setting);
    int evaluated = 0;
    const auto lines = test::captureLines([&] { module.statements(&evaluated); });
    EXPECT_EQ(test::textsOf(lines), c.written) << static_cast<int>(c.setting);
    EXPECT_EQ(evaluated, static_cast<int>(c.written.size())) << static_cast<int>(c.setting);
  }
  Logger::Instance().setLogLevel(LogLevelType::Info);
}

// Unloading a module that used the logger leaves the logger to the rest of the process.
TEST(ModuleTest, LoggerOutlivesAnUnloadedModule) {
  {
    SecondModule module;
    ASSERT_TRUE(module.loaded()) << "LoadLibrary failed: " << GetLastError();
    module.log(static_cast<int>(LogLevelType::Info), "before unload");
  }
  const auto lines = test::captureLines([] { ORVIX_INFO("after unload"); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(test::parseLine(lines[0])->text, "after unload");
}

}  // namespace
}  // namespace orvix
