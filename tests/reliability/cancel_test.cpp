// pthread_cancel of a host's thread in the middle of its logging: blocked in write(2) inside a
// call, or logging while another thread's fork is in the host's prepare handler; and of a thread
// whose exit waits for such a call. The process must go on logging from its other threads and
// end normally: cancellation unwinds the call like an exception, and nothing of it may be left
// behind; the exit's wait, in a noexcept destructor, must not be where it is acted on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

constexpr int kDeadlineSeconds = 30;

struct CancelCase {
  const char* name;
  const char* scenario;
  // Standard output is left unread until the helper says this on standard error (nullptr: read
  // from the start), so that the looping thread is blocked on it.
  const char* readAfter;
  std::vector<std::string> expected;  // every line but the looping thread's, in order
};

std::ostream& operator<<(std::ostream& out, const CancelCase& c) { return out << c.name; }

const CancelCase kCases[] = {
    {"BlockedOnStdout", "cancel-blocked", "cancelled\n", {"warning after cancel"}},
    {"WhileAForkPrepares",
     "cancel-during-fork",
     nullptr,
     {"error child k=0", "warning after cancel"}},
    // The exit has closed the gate: nothing logs after it. Read once its wait for the blocked
    // call is over, so that the call is still inside throughout.
    {"WhileTheExitWaits", "cancel-exit-wait", "the exit went on\n", {}},
};

class CancelTest : public ::testing::TestWithParam<std::tuple<test::ChildProgram, CancelCase>> {
 protected:
  void SetUp() override { test::addThreadSanitizerOption("atexit_sleep_ms=0"); }
};

TEST_P(CancelTest, OtherThreadsLogOnAndTheProcessExitsNormally) {
  const CancelCase& c = std::get<1>(GetParam());
  test::ChildProcess child({std::get<0>(GetParam()).path, c.scenario}, test::ChildStdout::Pipe);
  const bool gotThere = c.readAfter == nullptr ||
                        child.waitForError(c.readAfter, std::chrono::seconds(kDeadlineSeconds));
  std::vector<std::string> lines;
  const test::ChildResult result = child.finish(
      [&](const std::string& line, bool terminated) {
        lines.push_back(terminated ? line : "<unterminated>" + line);
      },
      kDeadlineSeconds);
  ASSERT_TRUE(gotThere) << "the helper never said \"" << c.readAfter << "\": " << result.describe();
  // An abort here (signal 6) is the cancellation meeting code that must not be unwound.
  // Standard error is not compared: spdlog reports the unwinding through its sink there
  // ("Rethrowing unknown exception in logger") before it lets it go on.
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();

  // The looping thread's lines, whole, then the others'.
  const std::string loopPadding(200, 'c');
  std::vector<std::string> rest;
  for (const std::string& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    long n = -1;
    if (std::sscanf(line->text.c_str(), "loop n=%ld", &n) == 1) {
      EXPECT_EQ(line->text, "loop n=" + std::to_string(n) + " " + loopPadding) << raw;
      continue;
    }
    rest.push_back(line->level + " " + line->text);
  }
  EXPECT_EQ(rest, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builds, CancelTest,
    ::testing::Combine(::testing::ValuesIn(test::hostPrograms()), ::testing::ValuesIn(kCases)),
    [](const ::testing::TestParamInfo<std::tuple<test::ChildProgram, CancelCase>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
}  // namespace orvix
