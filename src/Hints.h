// Hints to the compiler for the library's own sources: a branch that is rarely taken, and a
// function off the common path (kept out of line, and out of the hot code's cache lines).
#ifndef ORVIX_SRC_HINTS_H_
#define ORVIX_SRC_HINTS_H_

#if defined(__GNUC__)
#  define ORVIX_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#  define ORVIX_COLD __attribute__((noinline, cold))
#else
#  define ORVIX_UNLIKELY(condition) (condition)
#  define ORVIX_COLD
#endif

#endif  // ORVIX_SRC_HINTS_H_
