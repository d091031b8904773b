// Logs at the edges of the process's life: the first line comes from early_module's static
// constructor before main, the last from an atexit handler registered after the first
// Instance(), which runs before the instance is destroyed.
#include <orvix/Logger.h>

#include <cstdlib>

extern "C" int orvixEarlyModuleLoaded();

namespace {

void logAtExit() {
  orvix::Logger::Instance().log_(orvix::LogLevelType::Error, __FILE__, __LINE__,
                                 "late: atexit handler");
}

}  // namespace

int main() {
  orvix::Logger& logger = orvix::Logger::Instance();
  logger.log_(orvix::LogLevelType::Info, __FILE__, __LINE__, "main: early module loaded=%d",
              orvixEarlyModuleLoaded());
  if (std::atexit(logAtExit) != 0) return 1;
  logger.log_(orvix::LogLevelType::Info, __FILE__, __LINE__, "main: returning");
  return 0;
}
