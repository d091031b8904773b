// A shared library whose static object logs from its constructor, so that the first Instance()
// of the process happens while shared libraries are still being initialised, before main.
#include <orvix/Logger.h>

namespace {

struct LogsWhenConstructed {
  LogsWhenConstructed() {
    orvix::Logger::Instance().log_(orvix::LogLevelType::Warn, __FILE__, __LINE__,
                                   "early: static constructor of %s", "early_module");
  }
};

const LogsWhenConstructed logsWhenConstructed;

}  // namespace

// Gives the program a reason to link this library.
extern "C" __attribute__((visibility("default"))) int orvixEarlyModuleLoaded() { return 1; }
