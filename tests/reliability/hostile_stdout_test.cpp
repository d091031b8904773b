// Standard output that fails or stalls: closed, on /dev/full, and a pipe whose reader stops
// until the writer blocks. The logging process must go on, and every log_ call must return.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "support/Capture.h"

namespace orvix {
namespace {

constexpr int kLines = 3000;

std::string returnedAll() { return "log_ returned " + std::to_string(kLines) + " times\n"; }

struct BrokenCase {
  const char* name;
  test::ChildStdout out;
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class BrokenStdoutTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenStdoutTest, EveryCallReturnsAndTheProcessEndsNormally) {
  test::ChildProcess child({ORVIX_RELIABILITY_CHILD, "hostile", std::to_string(kLines)},
                           GetParam().out);
  const test::ChildResult result = child.finish([](const std::string&, bool) {});
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  // spdlog's colour sink ignores failed writes: no error report, no exception.
  EXPECT_EQ(result.err, returnedAll());
}

INSTANTIATE_TEST_SUITE_P(Outputs, BrokenStdoutTest,
                         ::testing::Values(BrokenCase{"Closed", test::ChildStdout::Closed},
                                           BrokenCase{"DevFull", test::ChildStdout::DevFull}),
                         [](const auto& param) { return std::string(param.param.name); });

// The text the hostile scenario logs as line `i`.
std::string hostileText(long i) {
  std::string text = "i=" + std::to_string(i) + " " +
                     std::string(static_cast<std::size_t>(i * 37 % 1500), 'x') + "|";
  text = text.substr(0, 1023);
  if (i % 7 <= 1) text = "[hostile.cpp]:[" + std::to_string(i) + "]:" + text;
  return text;
}

// What thread `tid` of process `pid` is blocked in, as /proc shows it: the system call's number
// and first argument ("1 0x1" is write(1, ...) on x86-64), or "running".
std::string blockedCall(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  std::string number;
  std::string firstArgument;
  in >> number >> firstArgument;
  return number == "running" ? number : number + " " + firstArgument;
}

const std::string kWriteToStdout = std::to_string(SYS_write) + " 0x1";

// The threads of process `pid`.
std::vector<pid_t> threadsOf(pid_t pid) {
  std::vector<pid_t> tids;
  DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return tids;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') tids.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
  }
  ::closedir(dir);
  return tids;
}

// Waits, reading nothing, until `done` holds; fails if the child ends first, or if it does not
// get there within a limit far above any normal run (it hangs somewhere else then). Sleeps
// between its looks, so that the child has the CPU.
template <typename Done>
::testing::AssertionResult waitUnread(const test::ChildProcess& child, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    int status = 0;
    if (::waitpid(child.pid(), &status, WNOHANG) != 0) {
      return ::testing::AssertionFailure() << "the child ended before the reader resumed";
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "the child never got to the expected state";
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return ::testing::AssertionSuccess();
}

TEST(StalledReaderTest, WriterWaitsForTheReaderThenFinishesEveryLine) {
  test::ChildProcess child({ORVIX_RELIABILITY_CHILD, "hostile", std::to_string(kLines)},
                           test::ChildStdout::Pipe);
  // Read nothing until the writer sits in a write(2) on standard output that the full pipe
  // cannot take: it is then blocked inside a log_ call.
  ASSERT_TRUE(waitUnread(
      child, [&] { return blockedCall(child.pid(), child.pid()).rfind(kWriteToStdout, 0) == 0; }));
  int queued = 0;
  ASSERT_EQ(::ioctl(child.stdoutFd(), FIONREAD, &queued), 0);
  EXPECT_GT(queued, 4096) << "blocked with the pipe nearly empty";

  std::vector<std::string> lines;
  const test::ChildResult result = child.finish([&](const std::string& line, bool terminated) {
    lines.push_back(terminated ? line : "<unterminated>" + line);
  });
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_EQ(result.err, returnedAll());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  static const char* const kNames[] = {"trace", "debug",    "info", "warning",
                                       "error", "critical", "info"};
  for (long i = 0; i < kLines; ++i) {
    const std::string& raw = lines[static_cast<std::size_t>(i)];
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    EXPECT_EQ(line->level, kNames[i % 7]) << raw;
    EXPECT_EQ(line->text, hostileText(i)) << raw;
  }
}

class StalledExitTest : public ::testing::TestWithParam<test::ChildProgram> {};

TEST_P(StalledExitTest, ExitGoesOnWhileALoggerIsBlockedOnTheReader) {
  // How long the logger's destructor may wait for a call still inside; what lies beyond it is
  // margin for a loaded machine, far below a hang.
  constexpr auto kExitWait = std::chrono::milliseconds(250);
  constexpr auto kMargin = std::chrono::seconds(5);
  test::ChildProcess child({GetParam().path, "exit-while-blocked"}, test::ChildStdout::Pipe);
  // main returns once the logging thread is stuck in write(2) on the full pipe; nothing reads
  // standard output until the logger has let the exit go on.
  ASSERT_TRUE(child.waitForError("exit began\n", std::chrono::seconds(120)))
      << "the child never returned from main";
  const auto exitBegan = std::chrono::steady_clock::now();
  ASSERT_TRUE(child.waitForError("the logger let the exit go on\n", kExitWait + kMargin))
      << "the exit waits for the blocked writer";
  const auto waited = std::chrono::steady_clock::now() - exitBegan;
  // The writer is still inside its call. (The main thread blocks next, in the exit's flush of
  // the standard output it shares: glibc writes what is buffered there, until the pipe is read.)
  // It may be away from write(2) for a moment: LeakSanitizer stops every thread for its check
  // at exit, and the write starts again afterwards.
  const auto writerBlocked = [&] {
    for (pid_t tid : threadsOf(child.pid())) {
      if (tid != child.pid() && blockedCall(child.pid(), tid).rfind(kWriteToStdout, 0) == 0) {
        return true;
      }
    }
    return false;
  };
  const auto lookedUntil = std::chrono::steady_clock::now() + kMargin;
  bool blocked = false;
  while (!(blocked = writerBlocked()) && std::chrono::steady_clock::now() < lookedUntil) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(blocked) << "the writer got through: the test saw nothing";
  EXPECT_LE(waited, kExitWait + kMargin);

  std::vector<std::string> lines;
  const test::ChildResult result = child.finish([&](const std::string& line, bool terminated) {
    lines.push_back(terminated ? line : "<unterminated>" + line);
  });
  // Under AddressSanitizer this includes the leak check (the backend left behind for the
  // blocked call is still reachable) and, with spdlog compiled in, a check that the writer,
  // once the pipe is read, finds its logger and sink not freed.
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_EQ(result.err, "exit began\nthe logger let the exit go on\n");
  ASSERT_FALSE(lines.empty());
  long next = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = test::parseLine(lines[i]);
    ASSERT_TRUE(line) << lines[i];
    long n = -1;
    ASSERT_EQ(std::sscanf(line->text.c_str(), "n=%ld ", &n), 1) << lines[i];
    EXPECT_EQ(line->text, "n=" + std::to_string(n) + " " + std::string(200, 'z')) << lines[i];
    // The exit's flush may write the blocked line a second time, as the last one.
    const bool repeatedLast = i + 1 == lines.size() && n == next - 1;
    EXPECT_TRUE(n == next || repeatedLast) << "line " << i << ": " << lines[i];
    next = n + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, StalledExitTest, ::testing::ValuesIn(test::childPrograms()),
                         test::childProgramName);

}  // namespace
}  // namespace orvix
