// Compiled, not run: each public header, and each header under orvix/detail/, is self-contained
// and clean under strict warnings. ORVIX_HEADER names the header (<orvix/Logger.h> unless the
// CTest command gives another).
#if defined(ORVIX_HEADER)
#  include ORVIX_HEADER
#else
#  include <orvix/Logger.h>
#endif
