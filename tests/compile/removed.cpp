// Compiled to an object file, not run: every statement here lies below the floor that the test
// sets (ORVIX_ACTIVE_LEVEL 1 to 6; the others only from 4), and must leave no reference to the
// library in the object.
#include <orvix/Logger.h>

void removed(long value, const char* text) {
#if ORVIX_ACTIVE_LEVEL > 0
  ORVIX_TRACE("trace %ld", value);
#endif
#if ORVIX_ACTIVE_LEVEL > 1
  ORVIX_DEBUG("debug %s", text);
#endif
#if ORVIX_ACTIVE_LEVEL > 2
  ORVIX_INFO("info");
#endif
#if ORVIX_ACTIVE_LEVEL > 3
  ORVIX_WARN("warn %ld %s", value, text);
#endif
#if ORVIX_ACTIVE_LEVEL > 4
  ORVIX_ERROR("error %ld", value);
#endif
#if ORVIX_ACTIVE_LEVEL > 5
  ORVIX_CRITICAL("critical %s", text);
#endif
#if defined(ORVIX_ALL_STATEMENTS)
  ORVIX_LOG(orvix::LogLevelType::Debug, "log %ld", value);
  ORVIX_LOG(static_cast<orvix::LogLevelType>(9), "log at 9, taken as info");
  ORVIX_LOG_EVERY_N(orvix::LogLevelType::Info, 10, "every n %ld", value);
  ORVIX_LOG_FIRST_N(orvix::LogLevelType::Trace, 3, "first n %s", text);
  ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Warn, 1.5, "every sec %ld", value);
#endif
}
