// What a separate process prints: colour codes around the level name on a terminal, none on a
// pipe, and the local time of the process's time zone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

// Runs the probe with `args` and `env` added to the environment; returns what it printed.
// On a pseudo-terminal when `terminal` is true, else on a pipe.
std::string runProbe(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     bool terminal) {
  int fd = -1;
  pid_t pid = -1;
  if (terminal) {
    pid = forkpty(&fd, nullptr, nullptr, nullptr);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return "<pipe failed>";
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    } else {
      close(fds[1]);
      fd = fds[0];
    }
  }
  if (pid < 0) return "<fork failed>";
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(ORVIX_PROBE_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      output.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of the pipe, or EIO once the terminal's other side is closed
    }
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

TEST(TerminalTest, LevelNameIsColouredOnATerminal) {
  const std::string output = runProbe({"info", "warn"}, {"TERM=xterm"}, true);
  EXPECT_NE(output.find("] [\033[32minfo\033[m] probe info"), std::string::npos) << output;
  EXPECT_NE(output.find("] [\033[33m\033[1mwarning\033[m] probe warn"), std::string::npos)
      << output;
}

TEST(TerminalTest, NoColourCodesOnAPipe) {
  const std::string output = runProbe({"all"}, {"TERM=xterm"}, false);
  EXPECT_EQ(output.find('\033'), std::string::npos) << output;
  const auto lines = test::splitLines(output);
  ASSERT_EQ(lines.size(), 6u) << output;
  for (const std::string& line : lines) EXPECT_TRUE(test::parseLine(line)) << line;
  EXPECT_NE(lines[0].find("] [trace] [probe.cpp]:[7]:level 0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[5].find("] [critical] level 5"), std::string::npos) << lines[5];
}

int secondsOfDay(const std::string& clock) {  // "HH:MM:SS.mmm"
  return std::stoi(clock.substr(0, 2)) * 3600 + std::stoi(clock.substr(3, 2)) * 60 +
         std::stoi(clock.substr(6, 2));
}

TEST(TerminalTest, TimeStampIsTheProcessesLocalTime) {
  // Five hours east of UTC with no daylight saving, so the clock to expect is UTC + 5 h whatever
  // zone the machine is in; a logger writing UTC is off by five hours.
  // The clock spdlog stamps with; std::time() may read a coarser one that lags behind it.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = now();
  const std::string output = runProbe({"info"}, {"TZ=ORX-5"}, false);
  const std::time_t after = now();
  const auto lines = test::splitLines(output);
  ASSERT_EQ(lines.size(), 1u) << output;
  const auto parsed = test::parseLine(lines[0]);
  ASSERT_TRUE(parsed) << lines[0];

  const int logged = secondsOfDay(parsed->time);
  const auto expected = [](std::time_t t) { return static_cast<int>((t + 5 * 3600) % 86400); };
  const int low = expected(before);
  const int high = expected(after);
  const bool inside =
      low <= high ? (logged >= low && logged <= high) : (logged >= low || logged <= high);
  EXPECT_TRUE(inside) << parsed->time << " not within UTC+5 of [" << low << ", " << high << "]";
}

}  // namespace
}  // namespace orvix
