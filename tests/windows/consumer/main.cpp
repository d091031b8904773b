// Uses the installed OrvixBase: sets the level, logs through the macros, and checks that every
// call of Instance() gives the one logger.
#include <orvix/Logger.h>

int main() {
  orvix::Logger& logger = orvix::Logger::Instance();
  logger.setLogLevel(orvix::LogLevelType::Debug);
  ORVIX_DEBUG("consumer %s", "up");
  ORVIX_INFO("level %d", static_cast<int>(logger.getLogLevel()));
  return &logger == &orvix::Logger::Instance() ? 0 : 1;
}
