// For the helper programs whose forked children exit normally while the parent's other threads
// were logging: such a child holds the heap blocks those threads were using (a line's buffer
// grown past its inline size, say), which nothing in it can reach or free. They are not the
// child's leaks, and LeakSanitizer's search for them at the child's exit (which also tries to
// stop threads the child does not have) is slow enough on a loaded machine to run a child past
// its time limit. A child sets inForkedChild, and the search is off in it. Include this in one
// source file of a program.
#ifndef ORVIX_TESTS_RELIABILITY_FORKED_CHILD_LEAKS_H_
#define ORVIX_TESTS_RELIABILITY_FORKED_CHILD_LEAKS_H_

namespace orvix::test {
inline volatile bool inForkedChild = false;
}  // namespace orvix::test

#if defined(__SANITIZE_ADDRESS__)
#  define ORVIX_TEST_LEAK_CHECKED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ORVIX_TEST_LEAK_CHECKED 1
#  endif
#endif
#if defined(ORVIX_TEST_LEAK_CHECKED)
// LeakSanitizer asks this at exit whether to search.
extern "C" int __lsan_is_turned_off() { return orvix::test::inForkedChild ? 1 : 0; }
#endif

#endif  // ORVIX_TESTS_RELIABILITY_FORKED_CHILD_LEAKS_H_
