// Built into the consumer when it asks for a C++ standard: the build fails unless the compiler ran
// at exactly that standard (a package may not raise it), and the header compiles there too.
#include <orvix/Logger.h>

#if ORVIX_CONSUMER_STANDARD == 11
#  define ORVIX_CONSUMER_CPLUSPLUS 201103L
#elif ORVIX_CONSUMER_STANDARD == 14
#  define ORVIX_CONSUMER_CPLUSPLUS 201402L
#elif ORVIX_CONSUMER_STANDARD == 17
#  define ORVIX_CONSUMER_CPLUSPLUS 201703L
#elif ORVIX_CONSUMER_STANDARD == 20
#  define ORVIX_CONSUMER_CPLUSPLUS 202002L
#else
#  error "no __cplusplus known for this CMAKE_CXX_STANDARD"
#endif
static_assert(__cplusplus == ORVIX_CONSUMER_CPLUSPLUS,
              "built at another C++ standard than the consumer asked for");
