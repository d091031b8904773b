// Standard output that fails or stalls: closed, on /dev/full, and a pipe whose reader stops
// until the writer blocks. The logging process must go on, and every log_ call must return.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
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

TEST(StalledReaderTest, WriterWaitsForTheReaderThenFinishesEveryLine) {
  test::ChildProcess child({ORVIX_RELIABILITY_CHILD, "hostile", std::to_string(kLines)},
                           test::ChildStdout::Pipe);
  // Read nothing until the writer sits in a write(2) on standard output that the full pipe
  // cannot take: it is then blocked inside a log_ call.
  const std::string blockedInWrite = std::to_string(SYS_write) + " 0x1 ";
  const std::string syscallFile = "/proc/" + std::to_string(child.pid()) + "/syscall";
  for (std::string current; current.compare(0, blockedInWrite.size(), blockedInWrite) != 0;) {
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, WNOHANG), 0) << "the writer ended unread";
    std::this_thread::yield();
    std::ifstream in(syscallFile);
    std::getline(in, current);
  }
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

}  // namespace
}  // namespace orvix
