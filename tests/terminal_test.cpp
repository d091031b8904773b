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
#include <cstring>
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

// What spdlog's colour sink writes around each level name on a terminal.
struct LevelColour {
  const char* name;
  const char* start;
};
constexpr LevelColour kColours[] = {
    {"trace", "\033[37m"},          {"debug", "\033[36m"},        {"info", "\033[32m"},
    {"warning", "\033[33m\033[1m"}, {"error", "\033[31m\033[1m"}, {"critical", "\033[1m\033[41m"},
};
constexpr const char* kColourReset = "\033[m";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The sink writes a coloured line in pieces (before the colour, the colour code, the level name,
// the reset, the rest), all under its mutex: lines from other threads must not come between them.
TEST(TerminalTest, ColouredLinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;  // as the probe's "threads"
  constexpr int kLinesPerThread = 500;
  const std::string output = runProbe({"threads"}, {"TERM=xterm"}, true);
  const auto lines = test::splitLines(output);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread))
      << output.substr(0, 2000);
  std::vector<int> next(kThreads, 0);
  for (std::string line : lines) {
    // The terminal turns each line end into CR LF.
    ASSERT_FALSE(line.empty()) << "an empty line";
    ASSERT_EQ(line.back(), '\r') << line;
    line.pop_back();
    // Exactly one colour start, the level name, and one reset; without them, a logger line.
    const std::size_t open = line.find("] [");
    ASSERT_NE(open, std::string::npos) << line;
    const LevelColour* colour = nullptr;
    for (const LevelColour& c : kColours) {
      if (line.compare(open + 3, std::strlen(c.start) + std::strlen(c.name),
                       std::string(c.start) + c.name) == 0)
        colour = &c;
    }
    ASSERT_NE(colour, nullptr) << "no colour start and level name: " << line;
    EXPECT_EQ(occurrences(line, colour->start), 1u) << line;
    EXPECT_EQ(occurrences(line, kColourReset), 1u) << line;
    std::string plain = line;
    plain.erase(open + 3, std::strlen(colour->start));
    const std::size_t reset = plain.find(kColourReset);
    ASSERT_EQ(reset, open + 3 + std::strlen(colour->name)) << line;
    plain.erase(reset, std::strlen(kColourReset));
    EXPECT_EQ(occurrences(plain, "\033"), 0u) << line;
    const auto parsed = test::parseLine(plain);
    ASSERT_TRUE(parsed) << line;

    int t = -1;
    int i = -1;
    std::string text = parsed->text;
    if (text.rfind("[probe.cpp]:[9]:", 0) == 0) text.erase(0, std::strlen("[probe.cpp]:[9]:"));
    ASSERT_EQ(std::sscanf(text.c_str(), "t=%d i=%d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    const std::string message =
        "t=" + std::to_string(t) + " i=" + std::to_string(i) + " " +
        std::string(static_cast<std::size_t>((i * 37 + t) % 300), static_cast<char>('a' + t));
    const bool prefixed = i % 6 <= 1;
    EXPECT_EQ(parsed->text, (prefixed ? "[probe.cpp]:[9]:" : "") + message) << line;
    EXPECT_EQ(parsed->level, kColours[i % 6].name) << line;
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << line;
    next[static_cast<std::size_t>(t)] = i + 1;
  }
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
