// Compiled to an object file, not run: every statement here lies below the floor that the test
// sets (ORVIX_ACTIVE_LEVEL 4, or 6), and must leave no reference to the library in the object.
#include <orvix/Logger.h>

void removed(long value, const char* text) {
  ORVIX_TRACE("trace %ld", value);
  ORVIX_DEBUG("debug %s", text);
  ORVIX_INFO("info");
  ORVIX_WARN("warn %ld %s", value, text);
#if defined(ORVIX_ALL_STATEMENTS)
  ORVIX_LOG(orvix::LogLevelType::Debug, "log %ld", value);
  ORVIX_LOG(static_cast<orvix::LogLevelType>(9), "log at 9, taken as info");
  ORVIX_LOG_EVERY_N(orvix::LogLevelType::Info, 10, "every n %ld", value);
  ORVIX_LOG_FIRST_N(orvix::LogLevelType::Trace, 3, "first n %s", text);
  ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Warn, 1.5, "every sec %ld", value);
#endif
}
