// Compiled, not run: a call whose arguments do not match its format must not compile with
// -Werror=format. ORVIX_MATCHED gives the control, the same call with a matching argument.
#include <orvix/Logger.h>

void logCount(long count) {
#if defined(ORVIX_MATCHED)
  ORVIX_INFO("count %ld", count);
  ORVIX_INFO("no arguments");
#else
  ORVIX_INFO("count %s", count);
#endif
}
