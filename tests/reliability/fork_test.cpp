// fork() while other threads log: the child inherits the logger as those threads left it, and
// must still be able to log and exit; the parent's output must not suffer from its children.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

#if defined(__SANITIZE_THREAD__)
#  define ORVIX_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ORVIX_TSAN 1
#  endif
#endif

class ForkTest : public ::testing::TestWithParam<test::ChildProgram> {
 protected:
  void SetUp() override {
#if defined(ORVIX_TSAN)
    // ThreadSanitizer sleeps for a second at every exit, each child's too: 200 s for nothing.
    const char* const options = std::getenv("TSAN_OPTIONS");
    const std::string withoutSleep =
        (options != nullptr ? std::string(options) + ":" : std::string()) + "atexit_sleep_ms=0";
    ::setenv("TSAN_OPTIONS", withoutSleep.c_str(), 1);
#endif
  }
};

TEST_P(ForkTest, ChildrenForkedWhileThreadsLogWriteTheirLineAndExit) {
  constexpr int kChildren = 200;
  constexpr int kThreads = 4;
  std::vector<std::string> lines;
  // The helper waits at most 5 s for each child, and stops forking after 3 that hang.
  const test::ChildResult result = test::runChild(
      {GetParam().path, "fork", std::to_string(kChildren), std::to_string(kThreads), "3"}, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();

  std::vector<int> childLines(kChildren, 0);
  std::vector<long> next(kThreads, 0);
  bool forking = false;
  for (const std::string& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    int k = -1;
    int t = -1;
    long i = -1;
    if (std::sscanf(line->text.c_str(), "child k=%d", &k) == 1) {
      ASSERT_TRUE(k >= 0 && k < kChildren) << raw;
      EXPECT_EQ(line->text, "child k=" + std::to_string(k));
      EXPECT_EQ(line->level, "error") << raw;
      ++childLines[static_cast<std::size_t>(k)];
    } else if (std::sscanf(line->text.c_str(), "thread t=%d i=%ld", &t, &i) == 2) {
      ASSERT_TRUE(t >= 0 && t < kThreads) << raw;
      EXPECT_EQ(line->text, "thread t=" + std::to_string(t) + " i=" + std::to_string(i));
      EXPECT_EQ(line->level, "info") << raw;
      // No line lost, and none repeated by a child that flushed what the parent had buffered.
      EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << raw;
      next[static_cast<std::size_t>(t)] = i + 1;
    } else {
      EXPECT_EQ(line->text, "forking " + std::to_string(kChildren) + " children") << raw;
      forking = true;
    }
  }
  EXPECT_TRUE(forking);
  for (int k = 0; k < kChildren; ++k) {
    EXPECT_EQ(childLines[static_cast<std::size_t>(k)], 1) << "lines of child " << k;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_GT(next[static_cast<std::size_t>(t)], 0) << t;
}

INSTANTIATE_TEST_SUITE_P(Builds, ForkTest, ::testing::ValuesIn(test::childPrograms()),
                         test::childProgramName);

}  // namespace
}  // namespace orvix
