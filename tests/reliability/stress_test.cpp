// 16 threads writing 20,000 lines each at every level, messages up to and past the cut, while
// another thread flips the level through -1 to 9; a child process writes, this test reads the
// pipe and accounts for every line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "ChildPrograms.h"
#include "StressPlan.h"
#include "support/Capture.h"

namespace orvix {
namespace {

namespace plan = test::stress;

struct Tally {
  std::array<int, plan::kThreads> lastIndex;
  // [thread][position in kLevels]: lines seen
  std::array<std::array<int, plan::kLevelCount>, plan::kThreads> seen{};
  long lines = 0;
  long bad = 0;
  std::string firstBad;
  Tally() { lastIndex.fill(-1); }

  void reject(const std::string& line, const std::string& why) {
    if (bad++ == 0) firstBad = why + ": " + line.substr(0, 300);
  }

  void take(const std::string& raw, bool terminated) {
    ++lines;
    if (!terminated) return reject(raw, "unterminated line");
    const auto line = test::parseLine(raw);
    if (!line) return reject(raw, "not a logger line");
    const std::size_t at = line->text.find("t=");
    int t = -1;
    int i = -1;
    if (at == std::string::npos || std::sscanf(line->text.c_str() + at, "t=%d i=%d", &t, &i) != 2 ||
        t < 0 || t >= plan::kThreads || i < 0 || i >= plan::kLinesPerThread) {
      return reject(raw, "no thread and index");
    }
    if (line->text != plan::expectedText(t, i)) return reject(raw, "torn or wrong text");
    const std::int32_t level = plan::levelOf(t, i);
    if (line->level != plan::levelName(level)) return reject(raw, "wrong level name");
    auto& last = lastIndex[static_cast<std::size_t>(t)];
    if (i <= last) return reject(raw, "repeated or out of order");
    last = i;
    ++seen[static_cast<std::size_t>(t)][plan::levelSlot(t, i)];
  }
};

// How many lines thread `t` writes at the level at position `slot` of kLevels.
int written(int t, std::size_t slot) {
  int count = 0;
  for (int i = 0; i < plan::kLinesPerThread; ++i) {
    if (plan::levelSlot(t, i) == slot) ++count;
  }
  return count;
}

class StressTest : public ::testing::TestWithParam<test::ChildProgram> {};

TEST_P(StressTest, EveryLineWholeAndEveryCriticalLinePresent) {
  Tally tally;
  test::ChildProcess child({GetParam().path, "stress"}, test::ChildStdout::Pipe);
  const test::ChildResult result =
      child.finish([&](const std::string& line, bool terminated) { tally.take(line, terminated); });

  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  EXPECT_EQ(tally.bad, 0) << "first: " << tally.firstBad;

  // Critical is admitted at every level the flipper sets, so each critical line must be there.
  // Every other level is admitted only some of the time.
  long shownBelowCritical = 0;
  for (int t = 0; t < plan::kThreads; ++t) {
    for (std::size_t slot = 0; slot < plan::kLevelCount; ++slot) {
      const int seen = tally.seen[static_cast<std::size_t>(t)][slot];
      if (plan::kLevels[slot] == 5) {
        EXPECT_EQ(seen, written(t, slot)) << "critical lines of thread " << t;
      } else {
        EXPECT_LE(seen, written(t, slot));
        shownBelowCritical += seen;
      }
    }
  }
  std::printf("%ld lines read, %ld of them below critical\n", tally.lines, shownBelowCritical);
}

INSTANTIATE_TEST_SUITE_P(Builds, StressTest, ::testing::ValuesIn(test::childPrograms()),
                         test::childProgramName);

}  // namespace
}  // namespace orvix
