// Compiled, not run: a call whose arguments do not match its format must not compile with
// -Werror=format, in log_ and in every statement, also one that ORVIX_ACTIVE_LEVEL removes; nor
// may a statement whose format is not a string literal, with any flags. ORVIX_MISMATCH_<statement>
// picks the one mismatched call (ORVIX_INFO when none is given), ORVIX_NONLITERAL_<statement> the
// one statement with a format held in a variable; ORVIX_MATCHED gives the control, every call with
// matching arguments, literal formats spelled in each way a literal can be, and log_ with a
// format built at run time.
#include <orvix/Logger.h>

#include <cinttypes>
#include <cstdint>

using orvix::LogLevelType;

#define ORVIX_TEST_FORMAT "count %ld from a macro"

void logCount(long count, const char* text) {
#if defined(ORVIX_MATCHED)
  orvix::Logger::Instance().log_(LogLevelType::Info, __FILE__, __LINE__, "count %ld", count);
  orvix::Logger::Instance().log_(LogLevelType::Info, __FILE__, __LINE__, text, count);
  ORVIX_INFO("%s", text);
  ORVIX_INFO(ORVIX_TEST_FORMAT, count);
  ORVIX_INFO("count %" PRId64, static_cast<std::int64_t>(count));
  ORVIX_INFO(
      "count "
      "%ld",
      count);
  ORVIX_INFO(R"(C:\count %ld)", count);
  ORVIX_INFO(u8"count %ld", count);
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
#elif defined(ORVIX_NONLITERAL_LOG)
  ORVIX_LOG(LogLevelType::Trace, text, count);
#elif defined(ORVIX_NONLITERAL_TRACE)
  ORVIX_TRACE(text);
#elif defined(ORVIX_NONLITERAL_DEBUG)
  ORVIX_DEBUG(text, count);
#elif defined(ORVIX_NONLITERAL_INFO)
  ORVIX_INFO(text);
#elif defined(ORVIX_NONLITERAL_WARN)
  ORVIX_WARN(text, count);
#elif defined(ORVIX_NONLITERAL_ERROR)
  ORVIX_ERROR(text);
#elif defined(ORVIX_NONLITERAL_CRITICAL)
  ORVIX_CRITICAL(text, count);
#elif defined(ORVIX_NONLITERAL_EVERY_N)
  ORVIX_LOG_EVERY_N(LogLevelType::Trace, 2, text);
#elif defined(ORVIX_NONLITERAL_FIRST_N)
  ORVIX_LOG_FIRST_N(LogLevelType::Trace, 2, text, count);
#elif defined(ORVIX_NONLITERAL_EVERY_SEC)
  ORVIX_LOG_EVERY_SEC(LogLevelType::Trace, 2, text);
#else  // ORVIX_MISMATCH_INFO, or none given
  ORVIX_INFO("count %s", count);
#endif
}
