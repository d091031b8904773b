// A host that uses spdlog itself and reaches OrvixBase only through a plugin, which it loads at
// run time. It links spdlog but not OrvixBase, and logs with spdlog's own calls in the line
// pattern of the library, so that its lines and the plugin's read alike.
//
//   reliability_spdlog_host unload <plugin>   makes "my_logger" its default logger, unloads the
//                                             plugin (and with it OrvixBase), logs, then loads,
//                                             uses and unloads the plugin once more and logs
//   reliability_spdlog_host exit <plugin>     makes "my_logger" its default logger and returns
//                                             from main with the plugin loaded; a static that
//                                             was built before the logger logs from its
//                                             destructor
//   reliability_spdlog_host own <plugin>      takes "my_logger" out of the registry, registers
//                                             a logger of its own under the name, makes that
//                                             its default, unloads the plugin and logs
//
// Problems go to standard error and make the program exit with 1.
#include <dlfcn.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr const char* kPattern = "[%H:%M:%S.%e] [%^%l%$] %v";

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "reliability_spdlog_host: %s\n", what.c_str());
  ++failures;
}

bool orvixMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/libOrvixBase") != std::string::npos) return true;
  }
  return false;
}

// Loads the plugin and logs one line through it, "plugin cycle=<cycle> n=0".
void* loadAndLog(const char* plugin, int cycle) {
  void* const handle = ::dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    fail(std::string("dlopen: ") + ::dlerror());
    return nullptr;
  }
  using LogFn = void* (*)(int, int);
  const auto log = reinterpret_cast<LogFn>(::dlsym(handle, "orvixPluginLog"));
  if (log == nullptr) {
    fail("no orvixPluginLog in the plugin");
  } else {
    log(cycle, 1);
  }
  return handle;
}

// Unloads the plugin and checks that OrvixBase went with it, or the unload would test nothing.
void unload(void* handle) {
  if (handle == nullptr) return;
  if (::dlclose(handle) != 0) fail(std::string("dlclose: ") + ::dlerror());
  if (orvixMapped()) fail("libOrvixBase is still mapped after the unload");
}

void makeSharedLoggerTheDefault() {
  const std::shared_ptr<spdlog::logger> shared = spdlog::get("my_logger");
  if (shared == nullptr) return fail("no my_logger in spdlog's registry");
  spdlog::set_default_logger(shared);
  spdlog::warn("host through my_logger");
}

int unloadScenario(const char* plugin) {
  spdlog::set_pattern(kPattern);
  spdlog::info("host start");
  void* handle = loadAndLog(plugin, 0);
  makeSharedLoggerTheDefault();
  unload(handle);
  spdlog::info("host after unload");
  if (spdlog::get("my_logger") != nullptr) fail("my_logger is still registered after the unload");

  handle = loadAndLog(plugin, 1);
  unload(handle);
  spdlog::info("host after reload");
  return failures == 0 ? 0 : 1;
}

// Built on first use, which logs, so that spdlog's registry is built first and outlives it.
struct Service {
  Service() {
    spdlog::set_pattern(kPattern);
    spdlog::info("service up");
  }
  ~Service() { spdlog::info("service down"); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
};

int exitScenario(const char* plugin) {
  static Service service;
  loadAndLog(plugin, 0);
  makeSharedLoggerTheDefault();
  return failures == 0 ? 0 : 1;
}

int ownLoggerScenario(const char* plugin) {
  spdlog::set_pattern(kPattern);
  void* const handle = loadAndLog(plugin, 0);
  spdlog::drop("my_logger");
  const std::shared_ptr<spdlog::logger> own = spdlog::stdout_color_mt("my_logger");
  own->set_pattern(kPattern);
  spdlog::set_default_logger(own);
  unload(handle);
  if (spdlog::get("my_logger") != own) fail("the unload took the host's my_logger out");
  if (spdlog::default_logger() != own) fail("the unload replaced the host's default logger");
  own->info("host's own my_logger after unload");
  spdlog::info("host default after unload");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc == 3 ? argv[1] : "";
  if (orvixMapped()) fail("libOrvixBase is mapped before the plugin is loaded");
  if (scenario == "unload") return unloadScenario(argv[2]);
  if (scenario == "exit") return exitScenario(argv[2]);
  if (scenario == "own") return ownLoggerScenario(argv[2]);
  std::fprintf(stderr, "usage: see the comment at the top of spdlog_host.cpp\n");
  return 2;
}
