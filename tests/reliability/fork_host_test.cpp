// Hosts that fork as real programs do: prepare handlers of their own that wait for threads which
// log, several threads forking at once, and a standard output whose reader is slow. Every fork
// must complete, every child log its line and exit, and the parent's lines come through once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

constexpr int kWorkers = 4;  // host_threads' worker threads
constexpr int kDeadlineSeconds = 30;

// What a host_threads run wrote: the workers' lines checked for order as they come, every other
// line counted by its text, and anything wrong kept for the assertion message.
class HostOutput {
 public:
  explicit HostOutput(std::size_t padding = 0) {
    if (padding > 0) padding_ = " " + std::string(padding, 'p');
  }

  void take(const std::string& raw) {
    const auto line = test::parseLine(raw);
    if (!line) return problem("not a whole logger line", raw);
    int t = -1;
    long i = -1;
    if (std::sscanf(line->text.c_str(), "worker t=%d i=%ld", &t, &i) != 2) {
      ++others_[line->level + " " + line->text];
      return;
    }
    if (t < 0 || t >= kWorkers) return problem("no such worker", raw);
    if (line->text != "worker t=" + std::to_string(t) + " i=" + std::to_string(i) + padding_ ||
        line->level != "info") {
      return problem("torn or wrong worker line", raw);
    }
    long& next = next_[static_cast<std::size_t>(t)];
    if (i < next) return problem("worker line repeated", raw);
    if (i > next) return problem("worker lines lost before", raw);
    next = i + 1;
  }

  void takeAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) take(line);
  }

  // Every line but the workers', as "<level> <text>", with how often it came.
  const std::map<std::string, int>& others() const { return others_; }
  long workerLines(int t) const { return next_[static_cast<std::size_t>(t)]; }
  // The first few problems, one a line; empty when there were none.
  const std::string& problems() const { return problems_; }

 private:
  void problem(const char* what, const std::string& raw) {
    if (++problemCount_ <= 5) problems_ += std::string(what) + ": " + raw.substr(0, 200) + "\n";
  }

  std::string padding_;
  std::vector<long> next_ = std::vector<long>(kWorkers, 0);
  std::map<std::string, int> others_;
  int problemCount_ = 0;
  std::string problems_;
};

// For a run that hung: how far it got.
std::string lastOf(const std::vector<std::string>& lines) {
  return lines.empty() ? "\nno line written" : "\nthe last line: " + lines.back().substr(0, 200);
}

class HostForkFixture : public ::testing::Test {
 protected:
  // ThreadSanitizer sleeps for a second at every exit, each child's too.
  void SetUp() override { test::addThreadSanitizerOption("atexit_sleep_ms=0"); }
};

using BuildAnd = std::tuple<test::ChildProgram, const char*>;
using BuildAndTwo = std::tuple<test::ChildProgram, const char*, const char*>;

// Names "<build>_<first>_<second>" for instances over a build and one or two strings.
template <typename Param>
std::string hostCaseName(const ::testing::TestParamInfo<Param>& info) {
  std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
  if constexpr (std::tuple_size_v < Param >> 2) name += std::string("_") + std::get<2>(info.param);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// Prepare handlers that wait for the host's logging threads: one takes a mutex that the workers
// hold around each call, one stops and joins the pool of workers (its parent handler starts them
// again). glibc runs a handler registered before the logger was built after the library's
// prepare handler, one registered after it before.
class ForkHandlerWaitsForLoggersTest : public HostForkFixture,
                                       public ::testing::WithParamInterface<BuildAndTwo> {};

TEST_P(ForkHandlerWaitsForLoggersTest, EveryForkCompletesAndEveryWorkerLineComesOnce) {
  constexpr int kChildren = 20;
  std::vector<std::string> lines;
  const test::ChildResult result =
      test::runChild({std::get<0>(GetParam()).path, std::get<1>(GetParam()),
                      std::get<2>(GetParam()), std::to_string(kChildren)},
                     lines, kDeadlineSeconds);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe() << lastOf(lines);

  HostOutput output;
  output.takeAll(lines);
  EXPECT_EQ(output.problems(), "");
  std::map<std::string, int> expected;
  for (int k = 0; k < kChildren; ++k) ++expected["error child k=" + std::to_string(k)];
  EXPECT_EQ(output.others(), expected);
  for (int t = 0; t < kWorkers; ++t) EXPECT_GT(output.workerLines(t), 0) << "worker " << t;
}

INSTANTIATE_TEST_SUITE_P(Builds, ForkHandlerWaitsForLoggersTest,
                         ::testing::Combine(::testing::ValuesIn(test::hostPrograms()),
                                            ::testing::Values("handler-mutex", "handler-pool"),
                                            ::testing::Values("before", "after")),
                         hostCaseName<BuildAndTwo>);

// Threads that fork at the same time, while the host's prepare handler logs on each of them: a
// fork must not leave its child a lock that another forking thread held.
class ConcurrentForksTest : public HostForkFixture,
                            public ::testing::WithParamInterface<BuildAnd> {};

TEST_P(ConcurrentForksTest, EveryChildLogsItsLineAndExits) {
  if (const char* why = test::whyForkStressCannotRun()) GTEST_SKIP() << why;
  // Fewer threads make a child that inherits another forking thread's lock rarer, not absent.
  constexpr int kThreads = 8;
  constexpr int kForks = 25;
  std::vector<std::string> lines;
  // The helper stops forking after 3 children that hang.
  const test::ChildResult result =
      test::runChild({std::get<0>(GetParam()).path, "concurrent-forks", std::get<1>(GetParam()),
                      std::to_string(kThreads), std::to_string(kForks)},
                     lines, kDeadlineSeconds);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe() << lastOf(lines);

  HostOutput output;
  output.takeAll(lines);
  EXPECT_EQ(output.problems(), "");
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kForks; ++k) {
      const std::string label = "t=" + std::to_string(t) + " k=" + std::to_string(k);
      ++expected["info prepare " + label];
      ++expected["error child " + label];
      ++expected["info forked " + label];
    }
  }
  EXPECT_EQ(output.others(), expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, ConcurrentForksTest,
                         ::testing::Combine(::testing::ValuesIn(test::hostPrograms()),
                                            ::testing::Values("before", "after")),
                         hostCaseName<BuildAnd>);

// Lines of about 1 KiB from 4 workers into a pipe whose reader takes 1 KiB every 100 ms, or
// reads nothing at all until the last child has ended: each fork comes while a worker is blocked
// in write(2) inside its call, holding the sink's lock, with its line in standard output's
// buffer. The fork must not wait for that call (the stalled reader would never let it end), a
// child that logs must get its line out, one that only exits must not write the parent's buffered
// line a second time, and the parent loses no line.
struct SlowReaderCase {
  const char* name;
  bool stalled;      // reads nothing until "forks done"
  bool childrenLog;  // the children log a line before they exit
  int children;      // each child that logs waits for room in the pipe: fewer of them
};

std::ostream& operator<<(std::ostream& out, const SlowReaderCase& c) { return out << c.name; }

const SlowReaderCase kSlowReaderCases[] = {
    {"SlowChildrenLog", false, true, 4},
    {"SlowChildrenOnlyExit", false, false, 10},
    {"StalledChildrenOnlyExit", true, false, 10},
};

class SlowReaderForkTest
    : public HostForkFixture,
      public ::testing::WithParamInterface<std::tuple<test::ChildProgram, SlowReaderCase>> {};

TEST_P(SlowReaderForkTest, ChildrenExitAndNoParentLineComesTwice) {
  const SlowReaderCase& c = std::get<1>(GetParam());
  constexpr std::size_t kPadding = 900;
  constexpr std::size_t kChunk = 1024;
  constexpr auto kPause = std::chrono::milliseconds(100);
  test::ChildProcess child({std::get<0>(GetParam()).path, "slow-reader", std::to_string(c.children),
                            c.childrenLog ? "log" : "exit", std::to_string(kPadding)},
                           test::ChildStdout::Pipe);

  // Slowly (or not at all) until the helper has forked its last child, then as fast as it
  // writes. Each child ends within 5 s or the helper kills it and fails.
  std::string written;
  const auto slowUntil = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  bool forksDone = false;
  bool open = true;
  while (open && std::chrono::steady_clock::now() < slowUntil) {
    if ((forksDone = child.waitForError("forks done\n", kPause))) break;
    pollfd ready{child.stdoutFd(), POLLIN, 0};
    if (c.stalled || ::poll(&ready, 1, 0) <= 0) continue;
    char chunk[kChunk];
    const ssize_t n = ::read(child.stdoutFd(), chunk, sizeof chunk);
    if (n > 0) written.append(chunk, static_cast<std::size_t>(n));
    open = n > 0;
  }
  const test::ChildResult result = child.finish(
      [&](const std::string& line, bool terminated) { written += terminated ? line + "\n" : line; },
      kDeadlineSeconds);
  EXPECT_TRUE(forksDone || !open) << "the forks did not end within 15 s";
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();

  HostOutput output(kPadding);
  output.takeAll(test::splitLines(written));
  EXPECT_EQ(output.problems(), "");
  std::map<std::string, int> expected;
  if (c.childrenLog) {
    for (int k = 0; k < c.children; ++k) ++expected["error child k=" + std::to_string(k)];
  }
  EXPECT_EQ(output.others(), expected);
  for (int t = 0; t < kWorkers; ++t) EXPECT_GT(output.workerLines(t), 0) << "worker " << t;
}

INSTANTIATE_TEST_SUITE_P(
    Builds, SlowReaderForkTest,
    ::testing::Combine(::testing::ValuesIn(test::hostPrograms()),
                       ::testing::ValuesIn(kSlowReaderCases)),
    [](const ::testing::TestParamInfo<std::tuple<test::ChildProgram, SlowReaderCase>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
    });

}  // namespace
}  // namespace orvix
