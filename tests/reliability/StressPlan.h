// What the stress helper writes, shared by the writer (reliability_child) and the checker
// (stress_test.cpp), so that the checker can rebuild every message and count every line.
#ifndef ORVIX_TESTS_RELIABILITY_STRESS_PLAN_H_
#define ORVIX_TESTS_RELIABILITY_STRESS_PLAN_H_

#include <orvix/Logger.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace orvix::test::stress {

constexpr int kThreads = 16;
constexpr int kLinesPerThread = 20000;
constexpr std::size_t kCut = 1023;  // the longest message the logger writes

// The source path every stress line claims; only its last component is shown.
constexpr const char* kSourcePath = "C:\\stress/dir\\stress_writer.cpp";
constexpr const char* kSourceName = "stress_writer.cpp";

// Levels the writers log at, in turn: every level, and values outside 0 to 5.
constexpr std::int32_t kLevels[] = {
    0, 1, 2, 3, 4, 5, -1, 6, 9, 100, std::numeric_limits<std::int32_t>::max()};
constexpr std::size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// Values the level flipper sets, in turn.
constexpr std::int32_t kFlipFirst = -1;
constexpr std::int32_t kFlipLast = 9;

// Lengths of the padding after each message's header: short, around the cut, and well past it.
constexpr std::size_t kPaddings[] = {0, 1, 37, 200, 640, 990, 1000, 1001, 1002, 1100, 1500, 2000};
constexpr std::size_t kPaddingCount = sizeof kPaddings / sizeof kPaddings[0];
constexpr std::size_t kMaxPadding = 2000;

// Position in kLevels of the level of line `index` of `thread`.
inline std::size_t levelSlot(int thread, int index) {
  return static_cast<std::size_t>(index + thread) % kLevelCount;
}

inline std::int32_t levelOf(int thread, int index) { return kLevels[levelSlot(thread, index)]; }

inline std::size_t paddingOf(int thread, int index) {
  return kPaddings[static_cast<std::size_t>(index * 7 + thread) % kPaddingCount];
}

// Each thread pads with its own letters, so that a line holding pieces of two messages cannot
// look whole.
inline char paddingChar(int thread, std::size_t k) {
  return static_cast<char>('a' + (static_cast<std::size_t>(thread) + k) % 26);
}

// The header "t=<thread> i=<index> l=<level> |" starts every message, then the padding.
inline std::string header(int thread, int index, std::int32_t level) {
  return "t=" + std::to_string(thread) + " i=" + std::to_string(index) +
         " l=" + std::to_string(level) + " |";
}

// The full message before the logger cuts it.
inline std::string message(int thread, int index) {
  std::string text = header(thread, index, levelOf(thread, index));
  const std::size_t padding = paddingOf(thread, index);
  for (std::size_t k = 0; k < padding; ++k) text += paddingChar(thread, k);
  return text;
}

// The spdlog level name a message at `level` is written with.
inline const char* levelName(std::int32_t level) {
  switch (level) {
    case 0:
      return "trace";
    case 1:
      return "debug";
    case 3:
      return "warning";
    case 4:
      return "error";
    case 5:
      return "critical";
    default:
      return "info";
  }
}

// The text after the level name on the line for (thread, index).
inline std::string expectedText(int thread, int index) {
  std::string text = message(thread, index).substr(0, kCut);
  const std::int32_t level = levelOf(thread, index);
  if (level == 0 || level == 1) {
    text = std::string("[") + kSourceName + "]:[" + std::to_string(index) + "]:" + text;
  }
  return text;
}

}  // namespace orvix::test::stress

#endif  // ORVIX_TESTS_RELIABILITY_STRESS_PLAN_H_
