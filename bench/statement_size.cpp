// Two functions that differ by one ORVIX_INFO with three arguments, for statement_size.sh: the
// difference of their sizes is what the statement adds to the code where it stands. The
// arguments come in as parameters, so that nothing of the call is folded into constants.
#include "orvix/Logger.h"

namespace orvix::bench {

void withStatement(int request, const char* peer, double millis) {
  ORVIX_INFO("request %d from %s took %.3f ms", request, peer, millis);
}

void withoutStatement(int /*request*/, const char* /*peer*/, double /*millis*/) {}

}  // namespace orvix::bench
