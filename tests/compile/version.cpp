// Compiled, not run: the header's version macros say the project's version, which CMake hands
// in as ORVIX_EXPECTED_MAJOR, _MINOR and _PATCH, and ORVIX_VERSION encodes it as documented.
#include <orvix/Logger.h>

static_assert(ORVIX_VERSION_MAJOR == ORVIX_EXPECTED_MAJOR, "ORVIX_VERSION_MAJOR");
static_assert(ORVIX_VERSION_MINOR == ORVIX_EXPECTED_MINOR, "ORVIX_VERSION_MINOR");
static_assert(ORVIX_VERSION_PATCH == ORVIX_EXPECTED_PATCH, "ORVIX_VERSION_PATCH");
static_assert(ORVIX_VERSION == ORVIX_EXPECTED_NUMBER, "ORVIX_VERSION");
// Usable in #if, as the header's comment promises.
#if ORVIX_VERSION != ORVIX_EXPECTED_NUMBER
#  error "ORVIX_VERSION does not work in #if"
#endif
