// Statements compiled under a floor, set for the whole object on the command line as a consumer
// sets it for a target: tests/CMakeLists.txt builds this file once for each floor.
#include "statement_floor.h"

namespace orvix::test {

template <>
void runStatementsUnderFloor<ORVIX_ACTIVE_LEVEL>(LogLevelType level, int& evaluations) {
  ORVIX_TRACE("trace %d", ++evaluations);
  ORVIX_DEBUG("debug %d", ++evaluations);
  ORVIX_INFO("info %d", ++evaluations);
  ORVIX_WARN("warn %d", ++evaluations);
  ORVIX_ERROR("error %d", ++evaluations);
  ORVIX_CRITICAL("critical %d", ++evaluations);
  ORVIX_LOG(level, "log %d", ++evaluations);
  ORVIX_LOG_EVERY_N(level, 1, "every n %d", ++evaluations);
  ORVIX_LOG_FIRST_N(level, 1000000, "first n %d", ++evaluations);
  ORVIX_LOG_EVERY_SEC(level, 0, "every sec %d", ++evaluations);
}

}  // namespace orvix::test
