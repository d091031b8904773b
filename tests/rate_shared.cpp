// The second translation unit of everyThirdShared. A statement before the header makes it number
// its statements from another start than rate_test.cpp: state named by such a number would be
// two states.
#include <orvix/Logger.h>

namespace orvix::test {
int earlierStatement(int i) {
  ORVIX_TRACE("earlier %d", i);
  return i;
}
}  // namespace orvix::test

#include "rate_shared.h"

namespace orvix::test {

void everyThirdSharedElsewhere(int i) { everyThirdShared(earlierStatement(i)); }

void everyThirdMemberElsewhere(int i) { InlineHandlers::everyThird(i); }

}  // namespace orvix::test
