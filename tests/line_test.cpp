// The text of each line: time stamp, level name, message, the trace/debug prefix, path cutting,
// truncation and printf processing.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { Logger::Instance().setLogLevel(LogLevelType::Trace); }
  void TearDown() override { Logger::Instance().setLogLevel(LogLevelType::Info); }

  // The one line that `body` writes.
  template <typename Body>
  static std::string onlyLine(Body&& body) {
    const auto lines = test::captureLines(body);
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines[0];
  }

  // The text part of the one line that `body` writes.
  template <typename Body>
  static std::string onlyText(Body&& body) {
    const std::string line = onlyLine(body);
    const auto parsed = test::parseLine(line);
    EXPECT_TRUE(parsed) << line;
    return parsed ? parsed->text : std::string();
  }
};

std::string localClock(std::time_t t) {
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &t);
#else
  localtime_r(&t, &parts);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

TEST_F(LineTest, WarnLineHasLocalTimeLevelAndMessageOnly) {
  // The clock spdlog stamps with; std::time() may read a coarser one that lags behind it.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = now();
  const std::string line = onlyLine([] {
    Logger::Instance().log_(LogLevelType::Warn, "C:\\src\\app\\device.cpp", 120,
                            "timeout after %d ms", 500);
  });
  const std::time_t after = now();

  const auto parsed = test::parseLine(line);
  ASSERT_TRUE(parsed) << line;
  EXPECT_EQ(line, "[" + parsed->time + "] [warning] timeout after 500 ms");
  bool in_window = false;
  for (std::time_t t = before; t <= after; ++t)
    in_window |= parsed->time.substr(0, 8) == localClock(t);
  EXPECT_TRUE(in_window) << parsed->time << " is not local time between the calls";
}

// Standard output is a file here, not a console: the bytes are the lines and nothing else (no
// colour), each ended the way spdlog ends lines on the platform.
TEST_F(LineTest, OutputIsPlainLinesWithThePlatformsLineEnd) {
#if defined(_WIN32)
  const std::string end = "\r\n";
#else
  const std::string end = "\n";
#endif
  test::StdoutCapture capture;
  ORVIX_WARN("one");
  ORVIX_ERROR("two");
  const std::string output = capture.finish();

  const std::size_t first_end = output.find(end);
  ASSERT_NE(first_end, std::string::npos) << output;
  const std::size_t second = first_end + end.size();
  ASSERT_GT(output.size(), second + 13) << output;
  const std::string first_time = output.substr(1, 12);
  const std::string second_time = output.substr(second + 1, 12);
  EXPECT_EQ(output,
            "[" + first_time + "] [warning] one" + end + "[" + second_time + "] [error] two" + end);
}

TEST_F(LineTest, DebugAndTraceCarryFileNameAndLine) {
  const int line = __LINE__ + 1;
  const std::string debug = onlyText([] { ORVIX_DEBUG("connected"); });
  EXPECT_EQ(debug, "[line_test.cpp]:[" + std::to_string(line) + "]:connected");

  const std::string trace = onlyText(
      [] { Logger::Instance().log_(LogLevelType::Trace, "src/net/io.cpp", 42, "x=%d", 7); });
  EXPECT_EQ(trace, "[io.cpp]:[42]:x=7");
}

TEST_F(LineTest, OnlyTraceAndDebugShowTheSourcePosition) {
  for (LogLevelType level : {LogLevelType::Info, LogLevelType::Warn, LogLevelType::Error,
                             LogLevelType::Critical, static_cast<LogLevelType>(6)}) {
    EXPECT_EQ(onlyText([&] { Logger::Instance().log_(level, "src/net/io.cpp", 42, "plain"); }),
              "plain");
  }
}

struct PathCase {
  const char* path;
  const char* name;
};

TEST_F(LineTest, PathIsCutToItsLastComponent) {
  const PathCase cases[] = {
      {"C:\\work\\src\\main.cpp", "main.cpp"},
      {"src/net/io.cpp", "io.cpp"},
      {"a/b\\c.cpp", "c.cpp"},
      {"a\\b/c.cpp", "c.cpp"},
      {"/abs/path/x.h", "x.h"},
      {"main.cpp", "main.cpp"},
      {"", ""},
      {"dir/", ""},
      {"dir\\", ""},
      {"C:main.cpp", "C:main.cpp"},  // a drive colon is no separator
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(onlyText([&] { Logger::Instance().log_(LogLevelType::Debug, c.path, 3, "m"); }),
              std::string("[") + c.name + "]:[3]:m")
        << c.path;
  }
}

TEST_F(LineTest, LongPathIsCutWithoutLimit) {
  const std::string path = std::string(5000, 'd') + "/" + std::string(300, 'f') + ".cpp";
  EXPECT_EQ(onlyText([&] { Logger::Instance().log_(LogLevelType::Trace, path.c_str(), 1, "m"); }),
            "[" + std::string(300, 'f') + ".cpp]:[1]:m");
}

// The prefix is written in front of the message, in room kept for it, as long as the file name
// fits; a longer name is formatted behind it instead. Both must give the same bytes, with the
// longest message too, and the line is written as a decimal int, with a sign when negative.
TEST_F(LineTest, PrefixIsTheSameOnBothSidesOfItsRoom) {
  const int lines[] = {0,  1,   9,    10,    99,     100,     120,     65535,
                       -1, -10, -120, 12345, 999999, 1000000, INT_MAX, INT_MIN};
  const std::size_t nameLengths[] = {1,   200, 236, 237, 238, 239, 240, 241,
                                     242, 243, 245, 249, 250, 251, 260, 1000};
  const std::string longest(1023, 'x');
  for (const std::size_t length : nameLengths) {
    const std::string name(length, 'n');
    const std::string path = "some/dir/" + name;
    for (const int line : lines) {
      for (const LogLevelType level : {LogLevelType::Trace, LogLevelType::Debug}) {
        const std::string prefix = "[" + name + "]:[" + std::to_string(line) + "]:";
        EXPECT_EQ(onlyText([&] { Logger::Instance().log_(level, path.c_str(), line, "m"); }),
                  prefix + "m")
            << length << " " << line;
        EXPECT_EQ(onlyText([&] {
                    Logger::Instance().log_(level, path.c_str(), line, "%s", longest.c_str());
                  }),
                  prefix + longest)
            << length << " " << line;
      }
    }
  }
}

// The search for the last separator works on blocks of characters from the end of the path, so
// every position of the last separator relative to the end, and paths of every length around
// the block size, must give what a plain backward search gives.
TEST_F(LineTest, LastSeparatorIsFoundAtEveryPosition) {
  std::vector<std::string> paths;
  for (std::size_t length = 1; length <= 70; ++length) {
    paths.push_back(std::string(length, 'n'));  // no separator at all
    for (std::size_t at = 0; at < length; ++at) {
      for (const char separator : {'/', '\\'}) {
        std::string path(length, 'n');
        path[at] = separator;
        if (at > 0)
          path[at / 2] = separator == '/' ? '\\' : '/';  // an earlier one of the other kind
        paths.push_back(path);
      }
    }
  }
  const auto lines = test::captureLines([&] {
    for (const std::string& path : paths) {
      Logger::Instance().log_(LogLevelType::Debug, path.c_str(), 5, "m");
    }
  });
  ASSERT_EQ(lines.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t last = paths[i].find_last_of("/\\");
    const std::string name = last == std::string::npos ? paths[i] : paths[i].substr(last + 1);
    const auto parsed = test::parseLine(lines[i]);
    ASSERT_TRUE(parsed) << lines[i];
    EXPECT_EQ(parsed->text, "[" + name + "]:[5]:m") << paths[i];
  }
}

struct LengthCase {
  std::size_t written;
  std::size_t shown;
};

TEST_F(LineTest, MessagesAreCutAt1023Characters) {
  const LengthCase cases[] = {{0, 0}, {1022, 1022}, {1023, 1023}, {1024, 1023}, {2000, 1023}};
  for (const LengthCase& c : cases) {
    const std::string message(c.written, 'x');
    EXPECT_EQ(onlyText([&] {
                Logger::Instance().log_(LogLevelType::Info, "f.cpp", 1, "%s", message.c_str());
              }),
              std::string(c.shown, 'x'))
        << c.written;
    // The prefix is added after the cut and does not count against it.
    EXPECT_EQ(onlyText([&] {
                Logger::Instance().log_(LogLevelType::Debug, "f.cpp", 9, "%s", message.c_str());
              }),
              "[f.cpp]:[9]:" + std::string(c.shown, 'x'))
        << c.written;
  }
}

struct CutCase {
  const char* name;
  std::string message;
  std::size_t shown;  // bytes of the message that are written
};

std::string plain(std::size_t count) { return std::string(count, 'x'); }

// A cut that falls inside a UTF-8 character drops what it left of it, and nothing else: bytes
// that cannot start a character stay, whatever follows them.
TEST_F(LineTest, CutNeverEndsInsideAUtf8Character) {
  const std::string two = "\xC3\xA9";           // U+00E9
  const std::string three = "\xE2\x82\xAC";     // U+20AC
  const std::string four = "\xF0\x9F\x98\x80";  // U+1F600
  const CutCase cases[] = {
      {"ascii exactly at the cut", plain(1023) + "tail", 1023},
      {"2-byte, 1 of 2 before the cut", plain(1022) + two + "tail", 1022},
      {"2-byte, ends at the cut", plain(1021) + two + "tail", 1023},
      {"3-byte, 1 of 3", plain(1022) + three + "tail", 1022},
      {"3-byte, 2 of 3", plain(1021) + three + "tail", 1021},
      {"3-byte, ends at the cut", plain(1020) + three + "tail", 1023},
      {"4-byte, 1 of 4", plain(1022) + four + "tail", 1022},
      {"4-byte, 2 of 4", plain(1021) + four + "tail", 1021},
      {"4-byte, 3 of 4", plain(1020) + four + "tail", 1020},
      {"4-byte, ends at the cut", plain(1019) + four + "tail", 1023},
      {"1024 bytes, 2-byte split", plain(1022) + two, 1022},
      {"1024 bytes, 3-byte split", plain(1021) + three, 1021},
      {"1024 bytes, a whole character before the last byte", plain(1021) + two + "y", 1023},
      {"lowest 3-byte start E0 A0", plain(1021) + "\xE0\xA0\x80", 1021},
      {"last start before the surrogates ED 9F", plain(1021) + "\xED\x9F\xBF", 1021},
      {"lowest 4-byte start F0 90 80", plain(1020) + "\xF0\x90\x80\x80", 1020},
      {"highest 4-byte start F4 8F BF", plain(1020) + "\xF4\x8F\xBF\xBF", 1020},
      {"FF at the cut", plain(1022) + "\xFF\xFF", 1023},
      {"F5 at the cut", plain(1022) + "\xF5\x80", 1023},
      {"C0 E0 80 at the cut", plain(1020) + "\xC0\xE0\x80\x80", 1023},
      {"over-long 2-byte lead C1", plain(1022) + "\xC1\xBF", 1023},
      {"over-long 3-byte start E0 80", plain(1021) + "\xE0\x80\x80", 1023},
      {"over-long 4-byte start F0 8F BF", plain(1020) + "\xF0\x8F\xBF\xBF", 1023},
      {"surrogate start ED A0", plain(1021) + "\xED\xA0\x80", 1023},
      {"beyond U+10FFFF, F4 90 80", plain(1020) + "\xF4\x90\x80\x80", 1023},
      {"stray continuation bytes", plain(1019) + "\x80\x80\x80\x80\x80", 1023},
      {"a lead before three continuation bytes", plain(1019) + "\xE2\x80\x80\x80\x80", 1023},
      // The edges of the ranges: C2 is the lowest 2-byte lead, DF the highest; 80 and BF the
      // lowest and highest second bytes after a lead that does not narrow them.
      {"lowest 2-byte lead C2, split", plain(1022) + "\xC2\xA0", 1022},
      {"lowest 2-byte lead C2, ends at the cut", plain(1021) + "\xC2\xA0" + "tail", 1023},
      {"highest 2-byte lead DF, split", plain(1022) + "\xDF\xBF", 1022},
      {"highest 2-byte lead DF, ends at the cut", plain(1021) + "\xDF\xBF" + "tail", 1023},
      {"3-byte start E2 80", plain(1021) + "\xE2\x80\x80", 1021},
      {"3-byte start E2 BF", plain(1021) + "\xE2\xBF\xBF", 1021},
      {"3-byte start E0 BF", plain(1021) + "\xE0\xBF\xBF", 1021},
      {"3-byte start ED 80", plain(1021) + "\xED\x80\x80", 1021},
      {"4-byte start F1 80 80", plain(1020) + "\xF1\x80\x80\x80", 1020},
      {"4-byte start F3 BF BF", plain(1020) + "\xF3\xBF\xBF\xBF", 1020},
      {"4-byte start F0 BF", plain(1021) + "\xF0\xBF\xBF\xBF", 1021},
      {"4-byte start F4 80", plain(1021) + "\xF4\x80\x80\x80", 1021},
      {"E2 before C0, no continuation", plain(1021) + "\xE2\xC0\x80", 1023},
      {"E2 before 7F, no continuation", plain(1021) + "\xE2\x7F\x80", 1023},
  };
  for (const CutCase& c : cases) {
    for (const LogLevelType level : {LogLevelType::Info, LogLevelType::Debug}) {
      const std::string prefix = level == LogLevelType::Debug ? "[f.cpp]:[3]:" : "";
      EXPECT_EQ(
          onlyText([&] { Logger::Instance().log_(level, "f.cpp", 3, "%s", c.message.c_str()); }),
          prefix + c.message.substr(0, c.shown))
          << c.name;
    }
  }
  // A message that fits is written as given, even when it ends in half a character, and so is a
  // long output that a NUL ended right after half a character, short of the cut.
  const std::string fits = plain(1021) + "\xE2\x82";
  EXPECT_EQ(onlyText([&] { ORVIX_INFO("%s", fits.c_str()); }), fits) << "1023 bytes that fit";
  const std::string rest = plain(2000);
  for (const std::string& half : {plain(10) + "\xE2\x82", plain(1020) + "\xE2\x82"}) {
    EXPECT_EQ(onlyText([&] { ORVIX_INFO("%s%c%s", half.c_str(), 0, rest.c_str()); }), half)
        << half.size();
  }
}

TEST_F(LineTest, BracesAreTextAtEveryLevel) {
  const char* const texts[] = {"{}", "{0}", "{:d} {", "}", "a {} b {} c", "{{}}"};
  for (const char* text : texts) {
    for (LogLevelType level : {LogLevelType::Info, LogLevelType::Warn, LogLevelType::Critical}) {
      EXPECT_EQ(onlyText([&] { Logger::Instance().log_(level, "f.cpp", 1, "%s", text); }), text);
    }
    EXPECT_EQ(
        onlyText([&] { Logger::Instance().log_(LogLevelType::Debug, "f.cpp", 1, "%s", text); }),
        std::string("[f.cpp]:[1]:") + text);
  }
  // Braces in the format itself, with no arguments.
  EXPECT_EQ(onlyText([] { ORVIX_ERROR("value {} {:x}"); }), "value {} {:x}");
}

TEST_F(LineTest, FormatIsProcessedAsPrintfDoes) {
  EXPECT_EQ(onlyText([] { ORVIX_INFO("no conversions"); }), "no conversions");
  EXPECT_EQ(onlyText([] { ORVIX_INFO("100%% done"); }), "100% done");
  EXPECT_EQ(onlyText([] { ORVIX_WARN("%5.2f|%-4s|%x|%c", 3.14159, "ab", 255u, 'z'); }),
            " 3.14|ab  |ff|z");
  EXPECT_EQ(onlyText([] { ORVIX_INFO("%lld %zu", -9000000000LL, static_cast<std::size_t>(42)); }),
            "-9000000000 42");
  // The message is a C string: a NUL produced by the format ends it.
  EXPECT_EQ(onlyText([] { ORVIX_INFO("ab%ccd", 0); }), "ab");
}

// When the C library reports a formatting error, the line is still written, with an empty
// message. A wide character that the "C" locale cannot convert is such an error for glibc. The
// text before the failing conversion is already in the buffer when the error comes (glibc leaves
// it there): it must not be written either.
TEST_F(LineTest, FormattingErrorGivesAnEmptyMessage) {
  const wchar_t wide[] = {static_cast<wchar_t>(0x20AC), 0};
  char direct[64];
  if (std::snprintf(direct, sizeof direct, "before %ls after", wide) >= 0) {
    // MinGW's vsnprintf, for one, leaves the wide string out and reports no error.
    GTEST_SKIP() << "this C library formats the euro sign without an error, as \"" << direct
                 << "\"";
  }
  EXPECT_EQ(onlyText([&] { ORVIX_INFO("before %ls after", wide); }), "");
  const int line = __LINE__ + 1;
  EXPECT_EQ(onlyText([&] { ORVIX_DEBUG("before %ls after", wide); }),
            "[line_test.cpp]:[" + std::to_string(line) + "]:");
}

TEST_F(LineTest, MacrosWriteAtTheirLevel) {
  const auto lines = test::captureLines([] {
    ORVIX_TRACE("t");
    ORVIX_DEBUG("d %d", 1);
    ORVIX_INFO("i");
    ORVIX_WARN("w");
    ORVIX_ERROR("e");
    ORVIX_CRITICAL("c");
    ORVIX_LOG(static_cast<LogLevelType>(100), "l");
  });
  const std::vector<std::string> expected = {"trace", "debug",    "info", "warning",
                                             "error", "critical", "info"};
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parsed = test::parseLine(lines[i]);
    ASSERT_TRUE(parsed) << lines[i];
    EXPECT_EQ(parsed->level, expected[i]);
  }
}

}  // namespace
}  // namespace orvix
