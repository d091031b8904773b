// One line at each level, each with another kind of argument, from a program that starts no
// thread: user-mode emulators that cannot run threads can still run it. The file and line are
// given, not taken from this file, so that the lines it writes stay put when it is edited:
// scripts/package checks them exactly.
#include <orvix/Logger.h>

int main() {
  using orvix::LogLevelType;
  orvix::Logger& logger = orvix::Logger::Instance();
  logger.setLogLevel(LogLevelType::Trace);
  logger.log_(LogLevelType::Trace, "src/net/io.cpp", 10, "trace %d", -7);
  logger.log_(LogLevelType::Debug, "C:\\src\\app\\device.cpp", 20, "debug %s", "text");
  logger.log_(LogLevelType::Info, "io.cpp", 30, "info %.3f", 2.5);
  logger.log_(LogLevelType::Warn, "io.cpp", 40, "warning %lld", 1LL << 40);
  logger.log_(LogLevelType::Error, "io.cpp", 50, "error %c%c", 'o', 'k');
  logger.log_(LogLevelType::Critical, "io.cpp", 60, "critical %x {}", 255u);
  return logger.getLogLevel() == LogLevelType::Trace ? 0 : 1;
}
