// Compiled, not run: a call whose arguments do not match its format must not compile with
// -Werror=format, in log_ and in every statement, also one that ORVIX_ACTIVE_LEVEL removes.
// ORVIX_MISMATCH_<statement> picks the one mismatched call (ORVIX_INFO when none is given);
// ORVIX_MATCHED gives the control, every call with matching arguments.
#include <orvix/Logger.h>

using orvix::LogLevelType;

void logCount(long count) {
#if defined(ORVIX_MATCHED)
  orvix::Logger::Instance().log_(LogLevelType::Info, __FILE__, __LINE__, "count %ld", count);
  ORVIX_LOG(LogLevelType::Info, "count %ld", count);
  ORVIX_TRACE("count %ld", count);
  ORVIX_DEBUG("count %ld", count);
  ORVIX_INFO("count %ld", count);
  ORVIX_INFO("no arguments");
  ORVIX_WARN("count %ld", count);
  ORVIX_ERROR("count %ld", count);
  ORVIX_CRITICAL("count %ld", count);
  ORVIX_LOG_EVERY_N(LogLevelType::Trace, 2, "count %ld", count);
  ORVIX_LOG_FIRST_N(LogLevelType::Trace, 2, "count %ld", count);
  ORVIX_LOG_EVERY_SEC(LogLevelType::Trace, 2, "count %ld", count);
#elif defined(ORVIX_MISMATCH_log_)
  orvix::Logger::Instance().log_(LogLevelType::Info, __FILE__, __LINE__, "count %s", count);
#elif defined(ORVIX_MISMATCH_LOG)
  ORVIX_LOG(LogLevelType::Trace, "count %s", count);
#elif defined(ORVIX_MISMATCH_TRACE)
  ORVIX_TRACE("count %s", count);
#elif defined(ORVIX_MISMATCH_DEBUG)
  ORVIX_DEBUG("count %s", count);
#elif defined(ORVIX_MISMATCH_WARN)
  ORVIX_WARN("count %s", count);
#elif defined(ORVIX_MISMATCH_ERROR)
  ORVIX_ERROR("count %s", count);
#elif defined(ORVIX_MISMATCH_CRITICAL)
  ORVIX_CRITICAL("count %s", count);
#elif defined(ORVIX_MISMATCH_EVERY_N)
  ORVIX_LOG_EVERY_N(LogLevelType::Trace, 2, "count %s", count);
#elif defined(ORVIX_MISMATCH_FIRST_N)
  ORVIX_LOG_FIRST_N(LogLevelType::Trace, 2, "count %s", count);
#elif defined(ORVIX_MISMATCH_EVERY_SEC)
  ORVIX_LOG_EVERY_SEC(LogLevelType::Trace, 2, "count %s", count);
#else  // ORVIX_MISMATCH_INFO, or none given
  ORVIX_INFO("count %s", count);
#endif
}
