// Statements compiled under a floor, as a consumer sets it before including the header.
#define ORVIX_ACTIVE_LEVEL 3
#include "statement_floor.h"

static_assert(ORVIX_ACTIVE_LEVEL == orvix::test::kTestFloor, "the floor the tests expect");

namespace orvix::test {

int runStatementsUnderFloor(LogLevelType level, int& evaluations) {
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
  const auto value = static_cast<int>(level);
  // Levels above 5 are Info to the floor, as to the threshold.
  const bool levelAboveFloor = (value > 5 ? 2 : value) >= kTestFloor;
  return 3 + (levelAboveFloor ? 4 : 0);
}

}  // namespace orvix::test
