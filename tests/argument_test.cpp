// A statement hands the library its arguments typed, where log_ takes a variable-argument list:
// for every type an argument can have, and every way a conversion reads it, both write the same
// line.
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

enum Colour { kRed = 3, kBlue = -7 };

struct Texts {
  std::string statement;
  std::string log;
};

// The message of the line `body` writes: [time] [level] message.
template <typename Body>
std::string messageOf(Body&& body) {
  const auto lines = test::captureLines(body);
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty()) return std::string();
  const auto parsed = test::parseLine(lines[0]);
  EXPECT_TRUE(parsed) << lines[0];
  return parsed ? parsed->text : std::string();
}

// The statement at `level` and log_ with the same format and arguments. A macro: a statement
// takes only a literal format.
#define ORVIX_BOTH(level, ...)                                                              \
  Texts {                                                                                   \
    messageOf([&] { ORVIX_LOG(level, __VA_ARGS__); }),                                      \
        messageOf([&] { Logger::Instance().log_(level, __FILE__, __LINE__, __VA_ARGS__); }) \
  }

class ArgumentTest : public ::testing::Test {
 protected:
  void SetUp() override { Logger::Instance().setLogLevel(LogLevelType::Trace); }
  void TearDown() override { Logger::Instance().setLogLevel(LogLevelType::Info); }
};

TEST_F(ArgumentTest, EveryArgumentTypeWritesWhatLogWrites) {
  const bool yes = true;
  const char letter = 'q';
  const signed char small = -100;
  const unsigned char byte = 200;
  const short shortValue = SHRT_MIN;
  const unsigned short unsignedShort = USHRT_MAX;
  const long longValue = LONG_MIN;
  const unsigned long unsignedLong = ULONG_MAX;
  const long long longLong = LLONG_MIN;
  const unsigned long long unsignedLongLong = ULLONG_MAX;
  const std::size_t size = static_cast<std::size_t>(-1);
  const std::ptrdiff_t difference = PTRDIFF_MIN;
  const std::intmax_t widest = INTMAX_MIN;
  const std::int8_t int8 = -128;
  const std::uint64_t uint64 = 0x8000000000000001ULL;
  const float single = 1.1F;  // promoted to double, as printf sees it
  const long double extended = 1.0L / 3;
  char array[] = "array";
  const unsigned char* unsignedText = reinterpret_cast<const unsigned char*>("unsigned chars");
  const wchar_t* wide = L"wide";
  int object = 0;
  const volatile int* qualified = &object;
  // Not a constant: the compilers refuse a null that they can see in a %s.
  const char* volatile noText = nullptr;

  const Texts cases[] = {
      ORVIX_BOTH(LogLevelType::Info, "bool %d %i", yes, !yes),
      ORVIX_BOTH(LogLevelType::Info, "char %c %d %x", letter, letter, letter),
      ORVIX_BOTH(LogLevelType::Info, "signed char %d %hhd %hhu", small, small, small),
      ORVIX_BOTH(LogLevelType::Info, "unsigned char %d %hhx %c", byte, byte, byte),
      ORVIX_BOTH(LogLevelType::Info, "short %d %hd %hu", shortValue, shortValue, shortValue),
      ORVIX_BOTH(LogLevelType::Info, "unsigned short %d %hu %ho", unsignedShort, unsignedShort,
                 unsignedShort),
      ORVIX_BOTH(LogLevelType::Info, "int %d %u %x %X %o", INT_MIN, INT_MIN, INT_MIN, -1, -1),
      ORVIX_BOTH(LogLevelType::Info, "unsigned %u %d %#x", UINT_MAX, UINT_MAX, UINT_MAX),
      ORVIX_BOTH(LogLevelType::Info, "long %ld %lu %lx", longValue, longValue, longValue),
      ORVIX_BOTH(LogLevelType::Info, "unsigned long %lu %ld %lX", unsignedLong, unsignedLong,
                 unsignedLong),
      ORVIX_BOTH(LogLevelType::Info, "long long %lld %llu %llo", longLong, longLong, longLong),
      ORVIX_BOTH(LogLevelType::Info, "unsigned long long %llu %lld %llx", unsignedLongLong,
                 unsignedLongLong, unsignedLongLong),
      ORVIX_BOTH(LogLevelType::Info, "size_t %zu %zd %zx", size, size, size),
      ORVIX_BOTH(LogLevelType::Info, "ptrdiff_t %td %tu", difference, difference),
      ORVIX_BOTH(LogLevelType::Info, "intmax_t %jd %ju", widest, widest),
      ORVIX_BOTH(LogLevelType::Info, "int8_t %d %hhd", int8, int8),
      ORVIX_BOTH(LogLevelType::Info, "uint64_t %llu %llx", static_cast<unsigned long long>(uint64),
                 static_cast<unsigned long long>(uint64)),
      ORVIX_BOTH(LogLevelType::Info, "enum %d %d %u", kRed, kBlue, kBlue),
      ORVIX_BOTH(LogLevelType::Info, "char16_t %d, char32_t %u, wchar_t %d", u'\u00e9',
                 U'\U0001F600', L'w'),
      ORVIX_BOTH(LogLevelType::Info, "float %f %g %e", single, single, single),
      ORVIX_BOTH(LogLevelType::Info, "double %.17g %a %F", 0.1, 0.1, -HUGE_VAL),
      ORVIX_BOTH(LogLevelType::Info, "long double %Lf %.20Lg %Le %La", extended, extended, extended,
                 extended),
      ORVIX_BOTH(LogLevelType::Info, "strings %s %s %.3s %-8s|", "literal", array, array,
                 unsignedText),
      ORVIX_BOTH(LogLevelType::Info, "wide %ls %lc %5ls|", wide, static_cast<std::wint_t>(L'x'),
                 wide),
      ORVIX_BOTH(LogLevelType::Info, "pointers %p %p %p", static_cast<void*>(&object),
                 static_cast<const volatile void*>(qualified), static_cast<const void*>(nullptr)),
      ORVIX_BOTH(LogLevelType::Info, "null %s %.3s %p", noText, noText,
                 static_cast<void*>(nullptr)),
      ORVIX_BOTH(LogLevelType::Info, "stars %*d|%-*d|%.*f|%*.*s|", 6, 42, -6, 42, 2, 3.14159, -7, 2,
                 "abc"),
      ORVIX_BOTH(LogLevelType::Info, "no arguments, 100%% literal"),
      ORVIX_BOTH(LogLevelType::Debug, "prefixed %d %s %.3f", 48213, "10.20.30.40", 27.4183),
      ORVIX_BOTH(LogLevelType::Critical, "%c", 0),
  };
  for (const Texts& c : cases) EXPECT_EQ(c.statement, c.log);
}

// The format check reads a format as it is spelled: the ':' of a "::" in a nested condition
// closes no conditional, and a raw string's quotes, '?' and ':' are its text. Each such format
// compiles and writes the literal that the expression chooses.
TEST_F(ArgumentTest, FormatsSpelledWithScopesAndRawStringsWriteTheLiteralChosen) {
  struct Case {
    std::string written;
    std::string expected;
  };
  for (const bool flag : {true, false}) {
    const Case cases[] = {
        {messageOf(
             [&] { ORVIX_INFO(flag ? std::true_type::value ? "yes %d" : "no %d" : "off %d", 7); }),
         flag ? "yes 7" : "off 7"},
        {messageOf(
             [&] { ORVIX_INFO(flag ? std::false_type::value ? "yes %d" : "no %d" : "off %d", 7); }),
         flag ? "no 7" : "off 7"},
        {messageOf([&] { ORVIX_INFO(R"(query "a?b" took %d ms)", 7); }), "query \"a?b\" took 7 ms"},
        {messageOf([&] { ORVIX_INFO(flag ? R"(yes "?" %d)" : R"x(no ")" :: %d)x", 7); }),
         flag ? "yes \"?\" 7" : "no \")\" :: 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << "flag " << flag;
  }
}

// The C library's snprintf and log_ with the same format and arguments.
struct Formatted {
  std::string snprintf;
  std::string log;
};
#define ORVIX_LOG_AND_SNPRINTF(level, ...)                                                  \
  Formatted {                                                                               \
    [&] {                                                                                   \
      char expected[1024];                                                                  \
      std::snprintf(expected, sizeof expected, __VA_ARGS__);                                \
      return std::string(expected);                                                         \
    }(),                                                                                    \
        messageOf([&] { Logger::Instance().log_(level, __FILE__, __LINE__, __VA_ARGS__); }) \
  }

// Where the compiled entry would see its arguments in the registers and the stack it was called
// with, an entry that tests the level before a variadic body must hand them on untouched: the
// integer registers, the vector registers with their count in %al, and the stack beyond them.
// Calls with more arguments than registers of either kind, at the levels that take each way
// into the body (up to Critical, and above it, where the level counts as Info).
TEST_F(ArgumentTest, LogHandsEveryRegisterAndStackArgumentOn) {
  const long double third = 1.0L / 3;
  int object = 0;
  const Formatted cases[] = {
      ORVIX_LOG_AND_SNPRINTF(LogLevelType::Info, "%.2f", 2.25),
      ORVIX_LOG_AND_SNPRINTF(LogLevelType::Warn, "%d %d %d %d %d %d %d %d %d", 1, -2, 3, -4, 5, -6,
                             7, -8, 9),
      ORVIX_LOG_AND_SNPRINTF(LogLevelType::Error,
                             "%d %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f %d", 11, 0.5,
                             1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 12),
      ORVIX_LOG_AND_SNPRINTF(LogLevelType::Critical, "%s %Lf %p %g %lld %c %.3Le %hd", "text",
                             third, static_cast<void*>(&object), -1e300, LLONG_MIN, 'z', third,
                             static_cast<short>(-3)),
      ORVIX_LOG_AND_SNPRINTF(
          static_cast<LogLevelType>(9), "%g %g %g %g %g %g %g %g %g %s %d %d %d %d %d %d %lu", 1.0,
          2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, "after nine", 1, 2, 3, 4, 5, 6, ULONG_MAX),
      ORVIX_LOG_AND_SNPRINTF(static_cast<LogLevelType>(INT_MAX), "%*.*f|%-*s|%Lg", 12, 4,
                             3.14159265, 9, "left", third),
  };
  for (const Formatted& c : cases) EXPECT_EQ(c.log, c.snprintf);
}

// A statement's arguments are evaluated once, after its level test, also the ones a '*' takes
// and a long double, whose address the statement hands on.
TEST_F(ArgumentTest, ArgumentsAreEvaluatedOnceAndLiveUntilTheCallReturns) {
  int evaluations = 0;
  const auto width = [&] {
    ++evaluations;
    return 5;
  };
  const auto value = [&] {
    ++evaluations;
    return 2.5L;
  };
  EXPECT_EQ(
      messageOf([&] { ORVIX_INFO("%*.1Lf|%s", width(), value(), std::string("tmp").c_str()); }),
      "  2.5|tmp");
  EXPECT_EQ(evaluations, 2);
  Logger::Instance().setLogLevel(LogLevelType::Warn);
  ORVIX_INFO("%*.1Lf", width(), value());
  EXPECT_EQ(evaluations, 2) << "a dropped statement evaluates nothing";
}

// The rate-limited statements take the typed entry of counted executions.
TEST_F(ArgumentTest, RateLimitedStatementsWriteWhatLogWrites) {
  int line = 0;
  const std::vector<std::string> lines = test::captureLines([&] {
    for (int i = 0; i < 4; ++i) {
      ORVIX_LOG_EVERY_N(LogLevelType::Info, 2, "every %d %.2f %s", i, i / 3.0, "n");
      line = __LINE__ + 1;
      ORVIX_LOG_FIRST_N(LogLevelType::Debug, 1, "first %05d %+.1e", i, -(i * 1e10));
    }
  });
  std::vector<std::string> texts;
  for (const std::string& written : lines) {
    const auto parsed = test::parseLine(written);
    ASSERT_TRUE(parsed) << written;
    texts.push_back(parsed->text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "every 0 0.00 n",
                       "[argument_test.cpp]:[" + std::to_string(line) + "]:first 00000 -0.0e+00",
                       "every 2 0.67 n",
                   }));
}

}  // namespace
}  // namespace orvix
