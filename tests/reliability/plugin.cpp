// A module that logs through OrvixBase, loaded and unloaded again and again by
// reliability_child's "plugins" scenario.
#include <orvix/Logger.h>

// Writes `lines` warnings tagged with `cycle` and returns the instance this module sees.
extern "C" __attribute__((visibility("default"))) void* orvixPluginLog(int cycle, int lines) {
  orvix::Logger& logger = orvix::Logger::Instance();
  for (int n = 0; n < lines; ++n) {
    logger.log_(orvix::LogLevelType::Warn, __FILE__, __LINE__, "plugin cycle=%d n=%d", cycle, n);
  }
  return &logger;
}
