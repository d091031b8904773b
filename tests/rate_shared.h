// A rate-limited statement in an inline function that two translation units compile:
// rate_test.cpp and rate_shared.cpp.
#ifndef ORVIX_TESTS_RATE_SHARED_H_
#define ORVIX_TESTS_RATE_SHARED_H_

#include <orvix/Logger.h>

#if defined(_MSC_VER)
#  define ORVIX_TEST_ALWAYS_INLINE __forceinline
#else
#  define ORVIX_TEST_ALWAYS_INLINE __attribute__((always_inline)) inline
#endif

namespace orvix::test {

// One statement in the source, so one count, wherever it is compiled. Inlined into each caller
// (also unoptimised), so that each translation unit runs its own copy of it.
ORVIX_TEST_ALWAYS_INLINE void everyThirdShared(int i) {
  ORVIX_LOG_EVERY_N(LogLevelType::Info, 3, "shared %d", i);
}

// everyThirdShared as rate_shared.cpp compiles it.
void everyThirdSharedElsewhere(int i);

// A statement in a lambda that initialises an inline static data member: one in the source, but
// GCC and Clang give the lambda's closure type internal linkage, and with it each translation
// unit its own copy of the lambda and of the statement's count.
struct InlineHandlers {
  static inline auto everyThird = [](int i) {
    ORVIX_LOG_EVERY_N(LogLevelType::Info, 3, "member %d", i);
  };
};

// InlineHandlers::everyThird as rate_shared.cpp compiles it.
void everyThirdMemberElsewhere(int i);

}  // namespace orvix::test

#endif  // ORVIX_TESTS_RATE_SHARED_H_
