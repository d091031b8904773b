// formatTyped against the C library's vsnprintf: generated formats of the whole statement
// grammar with matching arguments, a table of the conversions where fmt and printf are known to
// differ, and the same under a locale whose decimal point is a comma.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#  include <locale.h>
#  include <unistd.h>

#  include <filesystem>
#endif

#if defined(__SANITIZE_ADDRESS__)
#  define ORVIX_LEAK_CHECKED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ORVIX_LEAK_CHECKED 1
#  endif
#endif
#if defined(ORVIX_LEAK_CHECKED)
#  include <sanitizer/lsan_interface.h>
#endif

#include "support/FormatDifferential.h"

namespace {

using orvix::test::Case;
using orvix::test::Checker;
using orvix::test::Generator;
using orvix::test::SeededEntropy;

constexpr int kReportedMismatches = 5;

// Generated cases from one seed: the number that differ, the first few reported.
int mismatchesOf(std::uint64_t seed, int cases) {
  SeededEntropy entropy(seed);
  Generator generator(entropy);
  Checker checker;
  Case call;
  int mismatches = 0;
  for (int i = 0; i < cases; ++i) {
    generator.generate(call);
    std::string report;
    if (!checker.same(call, &report) && ++mismatches <= kReportedMismatches) {
      ADD_FAILURE() << "seed " << seed << ", case " << i << ": " << report;
    }
  }
  return mismatches;
}

// Each seed is its own test, so that CTest runs them side by side.
class GeneratedFormats : public ::testing::TestWithParam<std::uint64_t> {};

constexpr int kCasesPerSeed = 40000;

TEST_P(GeneratedFormats, MatchVsnprintf) {
  const int mismatches = mismatchesOf(GetParam(), kCasesPerSeed);
  EXPECT_EQ(mismatches, 0) << "of " << kCasesPerSeed << " cases";
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedFormats,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 0x5eed0f0a11ULL));

// One argument of a table row, handed over as a statement hands it.
using Argument = std::function<void(Case&)>;
template <typename T>
Argument arg(T value) {
  return [value](Case& call) { orvix::test::pass(call, value); };
}

struct Row {
  const char* format;
  std::vector<Argument> arguments;
  std::size_t size = 1024;
};

// The rows' mismatches, each reported.
int mismatchesOf(const std::vector<Row>& rows) {
  Checker checker;
  Case call;
  int mismatches = 0;
  for (const Row& row : rows) {
    call.reset();
    call.format = row.format;
    call.size = row.size;
    for (const Argument& argument : row.arguments) argument(call);
    std::string report;
    if (!checker.same(call, &report)) {
      ++mismatches;
      ADD_FAILURE() << report;
    }
  }
  return mismatches;
}

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Where printf's rules and fmt's differ, or where formatTyped has a rule of its own.
std::vector<Row> trapRows() {
  // été: five bytes, three characters.
  const char* const text = "\xc3\xa9t\xc3\xa9";
  const char* const japanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  static const std::string kLong(2000, 'x');
  std::vector<Row> rows = {
      // A zero of precision 0 has no digit, but the octal alternate form keeps one.
      {"[%.0d]", {arg(0)}},
      {"[%.0i]", {arg(0)}},
      {"[%.0u]", {arg(0U)}},
      {"[%.0x]", {arg(0U)}},
      {"[%#.0x]", {arg(0U)}},
      {"[%#.0o]", {arg(0U)}},
      {"[%.0o]", {arg(0U)}},
      {"[%+.0d]", {arg(0)}},
      {"[% .0d]", {arg(0)}},
      {"[%5.0d]", {arg(0)}},
      {"[%-5.0d]", {arg(0)}},
      {"[%.0d]", {arg(1)}},
      // A zero has no alternate prefix; the octal one makes the first digit a 0.
      {"[%#x]", {arg(0U)}},
      {"[%#X]", {arg(0U)}},
      {"[%#o]", {arg(0U)}},
      {"[%#o]", {arg(8U)}},
      {"[%#.3o]", {arg(8U)}},
      {"[%#.2o]", {arg(8U)}},
      {"[%#5.3o]", {arg(1U)}},
      {"[%#08x]", {arg(255U)}},
      {"[%#-8X]", {arg(255U)}},
      {"[%#.5x]", {arg(1U)}},
      // Signs belong to the signed conversions.
      {"[%+u]", {arg(5U)}},
      {"[% u]", {arg(5U)}},
      {"[%+x]", {arg(5U)}},
      {"[% o]", {arg(5U)}},
      {"[%+ d]", {arg(5)}},
      {"[% d]", {arg(-5)}},
      // The zero flag: numbers only, never with '-', and not for an integer with a precision.
      {"[%05s]", {arg("ab")}},
      {"[%05c]", {arg('x')}},
      {"[%-05d]", {arg(42)}},
      {"[%-05d]", {arg(-42)}},
      {"[%05d]", {arg(-42)}},
      {"[%+05d]", {arg(42)}},
      {"[% 05d]", {arg(42)}},
      {"[%08.3d]", {arg(5)}},
      {"[%0*.*d]", {arg(8), arg(-1), arg(5)}},
      // A string's precision and width count bytes, not characters.
      {"[%.3s]", {arg(text)}},
      {"[%.1s]", {arg(text)}},
      {"[%10s]", {arg(text)}},
      {"[%-10s]", {arg(text)}},
      {"[%10.3s]", {arg(text)}},
      {"[%-10s]", {arg(japanese)}},
      {"[%.4s]", {arg(japanese)}},
      {"[%2s]", {arg(japanese)}},
      // A null string: "(null)", or nothing where the precision is below its length.
      {"[%s]", {arg(static_cast<const char*>(nullptr))}},
      {"[%10s]", {arg(static_cast<const char*>(nullptr))}},
      {"[%-10.3s]", {arg(static_cast<const char*>(nullptr))}},
      // A null pointer is "(nil)", with every flag glibc takes for %p.
      {"[%p]", {arg(nullptr)}},
      {"[%10p]", {arg(nullptr)}},
      {"[%-10p]", {arg(static_cast<const void*>(nullptr))}},
      {"[%p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{1}))}},
      {"[%+p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{0x1234}))}},
      {"[% p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{0x1234}))}},
      {"[%#p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{0x1234}))}},
      {"[%020p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{0x1234}))}},
      {"[%.8p]", {arg(reinterpret_cast<const void*>(std::uintptr_t{0x1234}))}},
      // %c writes the NUL it is given, and whatever follows it.
      {"[%5c]", {arg(0)}},
      {"[%-5c]", {arg(0)}},
      {"a%cb", {arg(0)}},
      {"[%c]", {arg(0x141)}},
      {"[%c]", {arg(-1)}},
      // Not-a-number and infinity: padded with spaces whatever the zero flag says.
      {"[%010f]", {arg(kNan)}},
      {"[%010f]", {arg(-kNan)}},
      {"[%010f]", {arg(kInf)}},
      {"[%-010f]", {arg(-kInf)}},
      {"[%+010e]", {arg(kInf)}},
      {"[% 010G]", {arg(kNan)}},
      {"[%+F]", {arg(-kNan)}},
      {"[% F]", {arg(kInf)}},
      {"[%.3f]", {arg(kNan)}},
      // Rounding and the alternate form of the floating-point conversions.
      {"[%+.0e]", {arg(0.0)}},
      {"[%+.0e]", {arg(2.5)}},
      {"[%+.0e]", {arg(-2.5)}},
      {"[%.0e]", {arg(1.5)}},
      {"[%#.0e]", {arg(1.0)}},
      {"[%#.0f]", {arg(1.0)}},
      {"[%#g]", {arg(1.0)}},
      {"[%#g]", {arg(0.0)}},
      // glibc's alternate %g: "1." and "100.", and "1.E+06" where rounding adds a digit.
      {"[%#.0g]", {arg(1.0)}},
      {"[%#.3g]", {arg(100.0)}},
      {"[%#G]", {arg(999999.5)}},
      {"[%#.*G]", {arg(-1), arg(999999.5)}},
      {"[%#.2g]", {arg(0.0)}},
      {"[%#G]", {arg(1e-10)}},
      {"[%g]", {arg(1e-5)}},
      {"[%g]", {arg(1e-4)}},
      {"[%g]", {arg(123456789.0)}},
      {"[%g]", {arg(100000.0)}},
      {"[%g]", {arg(1e6)}},
      {"[%.0g]", {arg(0.5)}},
      {"[%.0g]", {arg(123.0)}},
      {"[%.17g]", {arg(0.1)}},
      {"[%.30g]", {arg(0.1)}},
      {"[%.0f]", {arg(0.5)}},
      {"[%.0f]", {arg(1.5)}},
      {"[%.0f]", {arg(2.5)}},
      {"[%.2f]", {arg(1.005)}},
      {"[%.1f]", {arg(0.25)}},
      {"[%.2f]", {arg(0.125)}},
      {"[%.30f]", {arg(0.1)}},
      // Past 767 significant digits of a fixed conversion glibc writes zeros, fmt nothing.
      {"[%.458f]", {arg(DBL_MAX)}},
      {"[%.459f]", {arg(DBL_MAX)}},
      {"[%.462f]", {arg(-4.6227993954230224e+305)}},
      {"[%#.768f]", {arg(0.6064453125)}},
      {"[%+.4096f]", {arg(-9.5e-07)}},
      {"[%.1020F]", {arg(1.9326400756835938)}},
      {"[%.40e]", {arg(4.9406564584124654e-324)}},
      {"[%f]", {arg(DBL_MAX)}},
      {"[%.0f]", {arg(1e22)}},
      {"[%.0f]", {arg(1e23)}},
      {"[%e]", {arg(-0.0)}},
      {"[%a]", {arg(1.0)}},
      {"[%A]", {arg(-0.0)}},
      {"[%.0a]", {arg(1.5)}},
      {"[%La]", {arg(1.0L)}},
      {"[%Lf]", {arg(LDBL_MAX)}},
      {"[%.3Lg]", {arg(-std::numeric_limits<long double>::quiet_NaN())}},
      // The lengths read the low bits of what was passed.
      {"[%hhd]", {arg(300)}},
      {"[%hhu]", {arg(-1)}},
      {"[%hd]", {arg(70000)}},
      {"[%hx]", {arg(-1)}},
      {"[%lld]", {arg(LLONG_MIN)}},
      {"[%llx]", {arg(ULLONG_MAX)}},
      {"[%ld]", {arg(LONG_MIN)}},
      {"[%lu]", {arg(ULONG_MAX)}},
      {"[%jd]", {arg(INTMAX_MIN)}},
      {"[%zu]", {arg(SIZE_MAX)}},
      {"[%zd]", {arg(SIZE_MAX)}},
      {"[%td]", {arg(PTRDIFF_MIN)}},
      // Wide characters and strings: the C locale encodes ASCII only, and vsnprintf fails on
      // the rest.
      {"[%lc]", {arg(static_cast<std::wint_t>(0x20AC))}},
      {"[%lc]", {arg(static_cast<std::wint_t>('w'))}},
      {"[%5lc]", {arg(static_cast<std::wint_t>('w'))}},
      {"[%lc]", {arg(static_cast<std::wint_t>(0))}},
      {"[%ls]", {arg(L"caf\u00e9")}},
      {"[%ls]", {arg(L"abc")}},
      {"[%.2ls]", {arg(L"abc")}},
      {"[%-6ls]", {arg(L"abc")}},
      {"[%ls]", {arg(static_cast<const wchar_t*>(nullptr))}},
      // '*' fields: a negative width is the '-' flag, a negative precision none.
      {"[%*d]", {arg(-5), arg(42)}},
      {"[%-*d]", {arg(5), arg(42)}},
      {"[%.*d]", {arg(-1), arg(0)}},
      {"[%.*f]", {arg(-3), arg(1.5)}},
      {"[%*.*s]", {arg(-8), arg(2), arg("abc")}},
      {"[%.*s]", {arg(INT_MIN), arg("abc")}},
      // Widths and precisions beyond an int fail the whole call.
      {"[%99999999999d]", {arg(5)}},
      {"[%2147483648d]", {arg(5)}},
      {"[%.2147483648f]", {arg(1.0)}},
      {"[%.99999999999s]", {arg("abc")}},
      {"[%4294967296s]", {arg("abc")}},
      {"[%5d|%99999999999d]", {arg(1), arg(2)}},
      {"%99999999999d", {arg(5)}},
      {"%.2147483648u", {arg(5U)}},
      {"%-2147483648c", {arg('c')}},
      // Widths and precisions past fmt's limit go to the C library.
      {"[%4097d]", {arg(1)}},
      {"[%.4097d]", {arg(1)}},
      {"[%-99999s]", {arg("abc")}},
      {"[%.5000f]", {arg(1.0)}},
      // Output cut at the buffer, and the length of all of it returned.
      {"%s%d", {arg(kLong.c_str()), arg(12345)}},
      {"%d", {arg(12345)}, 1},
      {"%d", {arg(12345)}, 2},
      {"%s|%s", {arg(kLong.c_str()), arg(text)}, 10},
      {"%%%c%%", {arg('q')}, 2},
      {"%4096d|%s", {arg(1), arg("after")}},
      // A buffer larger than what formatTyped takes from the C library at once.
      {"%5000d|x", {arg(7)}, 8192},
      {"%-3000s|%d", {arg("abc"), arg(5)}, 4096},
      {"%s%-1500s|%.2000f", {arg(kLong.c_str()), arg("abc"), arg(0.5)}, 4000},
  };
  for (int precision = 0; precision <= 7; ++precision) {
    static const char* const kFormats[] = {"[%.0s]", "[%.1s]", "[%.2s]", "[%.3s]",
                                           "[%.4s]", "[%.5s]", "[%.6s]", "[%.7s]"};
    rows.push_back({kFormats[precision], {arg(static_cast<const char*>(nullptr))}});
  }
  return rows;
}

TEST(FormatDifferentialTest, KnownTrapsMatchVsnprintf) { EXPECT_EQ(mismatchesOf(trapRows()), 0); }

// glibc takes a '*' width of INT_MIN as '-' and a width it pads for seconds before it fails;
// formatTyped must fail too, not write the value unpadded.
TEST(FormatDifferentialTest, StarWidthOfIntMinMatchesVsnprintf) {
  EXPECT_EQ(mismatchesOf({{"[%*d]", {arg(INT_MIN), arg(5)}}}), 0);
}

#if defined(__GLIBC__)
// A locale whose decimal point is a comma, made with localedef from Debian's sources into a
// temporary directory, since this machine has none installed; null where that cannot be done.
class CommaLocale {
 public:
  CommaLocale() {
    char pattern[] = "/tmp/orvix-locale-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      reason_ = "no temporary directory";
      return;
    }
    directory_ = pattern;
    const char* const sources = "/usr/share/i18n/locales/de_DE";
    if (access(sources, R_OK) != 0) {
      reason_ = std::string("no locale sources at ") + sources;
      return;
    }
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + directory_ + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      reason_ = "localedef could not make de_DE.UTF-8";
      return;
    }
    const char* const previous = std::getenv("LOCPATH");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("LOCPATH", directory_.c_str(), 1);
#  if defined(ORVIX_LEAK_CHECKED)
    // glibc's newlocale never frees the list it makes of LOCPATH.
    __lsan_disable();
#  endif
    locale_ = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#  if defined(ORVIX_LEAK_CHECKED)
    __lsan_enable();
#  endif
    if (previous != nullptr) {
      setenv("LOCPATH", saved.c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    if (locale_ == static_cast<locale_t>(nullptr)) reason_ = "newlocale refused de_DE.UTF-8";
  }

  ~CommaLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }

  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  locale_t get() const { return locale_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string directory_;
  locale_t locale_ = static_cast<locale_t>(nullptr);
  std::string reason_;
};

// The thread's locale for the lifetime of the object.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
  ~ThreadLocale() { uselocale(previous_); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t previous_;
};
#endif

// glibc's printf takes the thread's LC_NUMERIC, fmt always a '.': under a comma formatTyped must
// give the C library's bytes for every floating-point conversion.
TEST(FormatDifferentialTest, CommaDecimalPointMatchesVsnprintf) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the locale is made with glibc's localedef and newlocale";
#else
  const CommaLocale comma;
  if (comma.get() == static_cast<locale_t>(nullptr)) GTEST_SKIP() << comma.reason();
  const ThreadLocale scope(comma.get());
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5") << "de_DE.UTF-8 does not write a decimal comma here";
  EXPECT_EQ(mismatchesOf({{"[%f]", {arg(1.5)}},
                          {"[%.3e|%g|%#.0f|%10.2F]", {arg(-0.125), arg(1e-5), arg(2.0), arg(3.25)}},
                          {"[%a|%La]", {arg(0.5), arg(0.5L)}},
                          {"[%ls]", {arg(L"caf\u00e9")}},
                          {"[%d|%s]", {arg(1234567), arg("1.5")}}}),
            0);
  for (std::uint64_t seed : {11U, 12U}) EXPECT_EQ(mismatchesOf(seed, 20000), 0);
#endif
}

}  // namespace
