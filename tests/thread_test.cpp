// Many threads at once: whole lines, consistent levels, one instance.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Capture.h"
#include "support/StartLine.h"

namespace orvix {
namespace {

// Drives the process-wide logger from many threads and checks what comes out. Each test builds a
// StartLine for exactly as many threads as it starts, has each one wait there, and joins them all
// before judging the results. Output is checked through captured lines, which are parsed back and
// compared with what the writing thread must have sent. The tests share that one logger, so a
// level set in one outlasts it unless it is put back.
constexpr int kThreads = 8;
constexpr int kLinesPerThread = 2000;

using test::StartLine;

TEST(ThreadTest, ConcurrentLinesStayWholeAndInOrderPerThread) {
  StartLine start(kThreads);
  const auto lines = test::captureLines([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&start, t] {
        start.arriveAndWait();
        // Lengths vary per line so that lines of different threads would tear visibly.
        const std::string padding(static_cast<std::size_t>(t * 37 % 300),
                                  'a' + static_cast<char>(t));
        for (int i = 0; i < kLinesPerThread; ++i) {
          const auto level = (i % 2 == 0) ? LogLevelType::Info : LogLevelType::Error;
          Logger::Instance().log_(level, __FILE__, __LINE__, "t%d n%d %s|", t, i, padding.c_str());
        }
      });
    }
    // Joined inside the captured function, so every line is written before the capture ends.
    for (auto& thread : threads) thread.join();
  });

  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
  std::array<int, kThreads> next{};
  for (const auto& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line.has_value()) << raw;
    int t = -1;
    int i = -1;
    int consumed = 0;
    // `%n` stores where the padding begins and does not add to the result, hence 2. For "t0 n5 |"
    // it stores 6, and the rest is just "|", as thread 0 has no padding.
    ASSERT_EQ(std::sscanf(line->text.c_str(), "t%d n%d %n", &t, &i, &consumed), 2) << raw;
    // The range is checked first because `t` comes from the text and indexes `next` below.
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each thread's lines arrive in the order it wrote them, none lost, none doubled.
    ASSERT_EQ(i, next[static_cast<std::size_t>(t)]) << raw;
    ++next[static_cast<std::size_t>(t)];
    EXPECT_EQ(line->level, i % 2 == 0 ? "info" : "error") << raw;
    const std::string padding(static_cast<std::size_t>(t * 37 % 300), 'a' + static_cast<char>(t));
    EXPECT_EQ(line->text.substr(static_cast<std::size_t>(consumed)), padding + "|") << raw;
  }
}

TEST(ThreadTest, ConcurrentSettersAndGettersSeeOnlySetValues) {
  const std::vector<std::int32_t> values = {-1, 0, 1, 2, 3, 4, 5, 6, 9};
  const std::set<std::int32_t> allowed(values.begin(), values.end());
  Logger& logger = Logger::Instance();

  constexpr int kSetters = 4;
  constexpr int kGetters = 4;
  StartLine start(kSetters + kGetters);
  std::atomic<bool> stray{false};
  std::vector<std::thread> threads;
  for (int s = 0; s < kSetters; ++s) {
    threads.emplace_back([&, s] {
      start.arriveAndWait();
      for (int i = 0; i < 20000; ++i) {
        // Setters step through the values one place apart: at i = 19999, setter 2 takes index
        // 20001 % 9 = 3, its last value being 2.
        logger.setLogLevel(
            static_cast<LogLevelType>(values[static_cast<std::size_t>(i + s) % values.size()]));
      }
    });
  }
  for (int g = 0; g < kGetters; ++g) {
    threads.emplace_back([&] {
      start.arriveAndWait();
      for (int i = 0; i < 20000; ++i) {
        if (allowed.count(static_cast<std::int32_t>(logger.getLogLevel())) == 0) stray = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(stray.load());

  // Whichever setter came last, what is admitted now must match the level that is reported:
  // the reported level, the threshold and spdlog's level come from the same call.
  const auto reported = static_cast<std::int32_t>(logger.getLogLevel());
  // A reported value outside 0 to 5, such as 9, is expected to filter like 2.
  const std::int32_t effective = (reported >= 0 && reported <= 5) ? reported : 2;
  const auto lines = test::captureLines([&] {
    for (std::int32_t l = 0; l <= 5; ++l) {
      logger.log_(static_cast<LogLevelType>(l), "f.cpp", 1, "at %d", l);
    }
  });
  // With level 3 in effect, 6 - 3 = 3 lines remain: "at 3", "at 4" and "at 5".
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(6 - effective)) << "reported " << reported;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    EXPECT_NE(lines[k].find("at " + std::to_string(effective + static_cast<std::int32_t>(k))),
              std::string::npos)
        << lines[k];
  }
  // The first test needs Info lines to be admitted, so a stricter level must not stay behind.
  logger.setLogLevel(LogLevelType::Info);
}

TEST(ThreadTest, FirstCallsFromManyThreadsGetOneInstance) {
  // Run as its own process by CTest, so these are the process's first calls.
  constexpr int kCallers = 16;
  StartLine start(kCallers);
  std::array<Logger*, kCallers> seen{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      start.arriveAndWait();
      // Each thread writes only its own slot, and the slots are read after the joins, so no lock
      // is needed.
      seen[static_cast<std::size_t>(t)] = &Logger::Instance();
    });
  }
  for (auto& thread : threads) thread.join();
  for (Logger* logger : seen) EXPECT_EQ(logger, &Logger::Instance());
}

}  // namespace
}  // namespace orvix
