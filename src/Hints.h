// Hints to the compiler for the library's own sources: a branch that is rarely taken, and a
// function off the common path (kept out of line, and out of the hot code's cache lines), and one
// that each caller should get a copy of, as a call and a frame fewer.
#ifndef ORVIX_SRC_HINTS_H_
#define ORVIX_SRC_HINTS_H_

#if defined(__GNUC__)
#  define ORVIX_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#  define ORVIX_COLD __attribute__((noinline, cold))
#  define ORVIX_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#  define ORVIX_UNLIKELY(condition) (condition)
#  define ORVIX_COLD
#  define ORVIX_ALWAYS_INLINE inline
#endif

#endif  // ORVIX_SRC_HINTS_H_
