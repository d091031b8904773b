// A host that links neither OrvixBase nor spdlog and reaches the logger only through a plugin:
// it loads the plugin, logs through it and unloads it again and again, and forks after each
// unload, when the library's fork handlers must have gone with it.
//
//   reliability_reload_host <plugin> <cycles>
//
// Problems go to standard error and make the program exit with 1.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace {

int failures = 0;

void fail(int cycle, const std::string& what) {
  std::fprintf(stderr, "reliability_reload_host: cycle %d: %s\n", cycle, what.c_str());
  ++failures;
}

// Whether a file whose name starts with `name` is mapped into this process.
bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/" + name) != std::string::npos) return true;
  }
  return false;
}

// A fork runs every handler registered with pthread_atfork; one left behind by an unloaded
// library would be called at an address where nothing is mapped any more.
void forkAndWait(int cycle) {
  const pid_t pid = ::fork();
  if (pid < 0) return fail(cycle, "fork failed");
  if (pid == 0) ::_exit(0);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail(cycle, "the child forked after the unload ended with status " + std::to_string(status));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: reliability_reload_host <plugin> <cycles>\n");
    return 2;
  }
  const char* const plugin = argv[1];
  const int cycles = std::atoi(argv[2]);
  for (const char* name : {"libOrvixBase", "libspdlog"}) {
    if (mapped(name)) fail(-1, std::string(name) + " is mapped before the plugin is loaded");
  }

  for (int cycle = 0; cycle < cycles; ++cycle) {
    void* const handle = ::dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      fail(cycle, std::string("dlopen: ") + ::dlerror());
      break;
    }
    if (!mapped("libOrvixBase")) fail(cycle, "libOrvixBase is not mapped while the plugin is");
    using LogFn = void* (*)(int, int);
    const auto log = reinterpret_cast<LogFn>(::dlsym(handle, "orvixPluginLog"));
    if (log == nullptr) {
      fail(cycle, "no orvixPluginLog in the plugin");
    } else {
      try {
        log(cycle, 1);
      } catch (const std::exception& e) {
        fail(cycle, std::string("logging through the plugin threw: ") + e.what());
      }
    }
    if (::dlclose(handle) != 0) fail(cycle, std::string("dlclose: ") + ::dlerror());
    if (mapped("libOrvixBase")) fail(cycle, "libOrvixBase is still mapped after the unload");
    forkAndWait(cycle);
    if (failures > 0) break;
  }
  return failures == 0 ? 0 : 1;
}
