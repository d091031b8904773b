// Compiled, not run: the public header is self-contained and clean under strict warnings.
#include <orvix/Logger.h>
