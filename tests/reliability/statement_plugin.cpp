// A module that logs through OrvixBase's statements, built with default visibility as many
// plugins are: loaded and unloaded again and again by the reload test.
#include <orvix/Logger.h>

// Writes `lines` warnings tagged with `cycle` and returns the instance this module sees.
extern "C" void* orvixPluginLog(int cycle, int lines) {
  for (int n = 0; n < lines; ++n) {
    ORVIX_DEBUG("dropped at the starting level %d", n);
    ORVIX_WARN("plugin cycle=%d n=%d", cycle, n);
  }
  return &orvix::Logger::Instance();
}
