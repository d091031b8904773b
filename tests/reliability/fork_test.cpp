// fork() while other threads log: the child inherits the logger as those threads left it, and
// must still be able to log and exit; the parent's output must not suffer from its children.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

class ForkFixture : public ::testing::Test {
 protected:
  // ThreadSanitizer sleeps for a second at every exit, each child's too: 200 s for nothing.
  void SetUp() override { test::addThreadSanitizerOption("atexit_sleep_ms=0"); }
};

class ForkTest : public ForkFixture, public ::testing::WithParamInterface<test::ChildProgram> {};

TEST_P(ForkTest, ChildrenForkedWhileThreadsLogWriteTheirLineAndExit) {
  if (const char* why = test::whyForkStressCannotRun()) GTEST_SKIP() << why;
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

// Two threads log while the process forks 20 times; each child starts 4 threads that log for
// 50 ms and exits, its lines crossing second boundaries. A child hung on a lock that a thread of
// the parent held at the fork is killed after 10 s (200 times its work), and the helper fails.
// Alone, the program hung in a few runs of every hundred (the parent's conversion of the local
// time, once a second, had to coincide with a fork); with a host thread that converts the local
// time meanwhile, most forks find the C library's time-zone lock held. The test points' fork
// scenarios hold each lock on cue.
class BusyChildrenTest
    : public ForkFixture,
      public ::testing::WithParamInterface<std::tuple<test::ChildProgram, const char*>> {};

TEST_P(BusyChildrenTest, ChildrenThatStartThreadsAndLogForAWhileAllExit) {
  if (const char* why = test::whyForkStressCannotRun()) GTEST_SKIP() << why;
  if (test::underThreadSanitizer()) {
    GTEST_SKIP() << "ThreadSanitizer ends a child of a process with threads that starts one";
  }
  std::vector<std::string> argv = {
      std::get<0>(GetParam()).path, "fork-busy-children", "20", "2", "4", "50"};
  if (std::string(std::get<1>(GetParam())) == "converting") argv.emplace_back("converting");
  std::vector<std::string> lines;
  const test::ChildResult result = test::runChild(argv, lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_TRUE(lines.empty()) << lines.front();
}

INSTANTIATE_TEST_SUITE_P(
    Builds, BusyChildrenTest,
    ::testing::Combine(::testing::ValuesIn(test::childPrograms()),
                       ::testing::Values("alone", "converting")),
    [](const ::testing::TestParamInfo<std::tuple<test::ChildProgram, const char*>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param);
    });

// Fork handlers of the program's own that log, through the logger and through a spdlog console
// logger of the program's, registered before the logger is built (glibc then runs the prepare
// handler after the library's and the others before it) or after, while threads log. Not under
// AddressSanitizer: its fflush looks the stream up in a table of its own under a lock, which a
// thread of the parent may hold at the fork as it flushes a line; the child's first line then
// waits for that lock for ever.
class ForkHandlerTest
    : public ForkFixture,
      public ::testing::WithParamInterface<std::tuple<test::ChildProgram, const char*>> {};

TEST_P(ForkHandlerTest, HandlersLogOnTheForkingThreadAndEveryChildExits) {
  if (const char* why = test::whyForkStressCannotRun()) GTEST_SKIP() << why;
  constexpr int kChildren = 20;
  std::vector<std::string> lines;
  const test::ChildResult result =
      test::runChild({std::get<0>(GetParam()).path, "fork", std::to_string(kChildren), "4", "1",
                      std::get<1>(GetParam())},
                     lines);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();

  // Each handler kind once per fork and per channel: prepare and parent in the parent, child in
  // the child, which then writes its own line.
  std::map<std::string, int> seen;
  for (const std::string& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    if (line->text.rfind("thread ", 0) == 0 || line->text.rfind("forking ", 0) == 0) continue;
    ++seen[line->text];
  }
  std::map<std::string, int> expected;
  for (int k = 0; k < kChildren; ++k) {
    for (const char* handler : {"prepare", "parent", "child"}) {
      for (const char* via : {"orvix", "spdlog"}) {
        ++expected[std::string(handler) + " handler k=" + std::to_string(k) + " via " + via];
      }
    }
    ++expected["child k=" + std::to_string(k)];
  }
  EXPECT_EQ(seen, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ForkHandlerTest,
    ::testing::Combine(::testing::ValuesIn(test::childPrograms()),
                       ::testing::Values("handlers-before", "handlers-after")),
    [](const ::testing::TestParamInfo<std::tuple<test::ChildProgram, const char*>>& param) {
      std::string when = std::get<1>(param.param);
      when = when.substr(when.find('-') + 1);
      return std::string(std::get<0>(param.param).name) + "_" + when;
    });

}  // namespace
}  // namespace orvix
