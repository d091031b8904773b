// Compiled, not run: from C++14 on, a statement whose arguments do not match its format does not
// compile, with no warning flag. ORVIX_MATCHED gives the control, every part of the conversion
// grammar with arguments that match; ORVIX_CASE_<name> picks one statement that must fail, and
// tests/CMakeLists.txt says what the compiler's error must name for it: the fault, the
// argument's position among the caller's own and the conversion.
#include <orvix/Logger.h>

#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <type_traits>

using orvix::LogLevelType;

enum Colour { kRed, kGreen };
enum class Shade : unsigned char { kLight, kDark };
struct Bits {
  unsigned low : 3;
  int high : 5;
};
void callback();
// A signed integer of another size than size_t's: an int where size_t is wider, else a long long
// (where a size_t is an unsigned int, an int is what printf takes for %zu).
#if SIZE_MAX > UINT_MAX
using NotASize = int;
#else
using NotASize = long long;
#endif

void statements(bool flag, const std::string& name, long count, Bits bits) {
  int value = 1;
  std::size_t size = 2;
  const char* text = "text";
#if defined(ORVIX_MATCHED)
  // Flags, width, precision and '*' with every conversion.
  ORVIX_INFO("%d %i %o %u %x %X %-+5d % 05i %#x %#o %*d %-*.*d %.d", 1, -2, 3u, 4u, 5, 6u, 7, 8, 9u,
             10u, 11, 12, 13, 14, 15, 16);
  ORVIX_INFO("%e %E %f %F %g %G %a %A %10.3f %-*.*e", 1.0, 2.0f, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.5,
             10, 2, 1.5);
  ORVIX_INFO("%c %5c %s %.3s %-*s %p %p %%", 'c', 65, "s", text, 4, text,
             static_cast<void*>(&value), static_cast<const void*>(text));
  // Every length modifier with the types it names, and the default promotions.
  const signed char tiny = 1;
  const unsigned short small = 2;
  ORVIX_INFO("%hhd %hhu %hd %hu %hhx", tiny, static_cast<unsigned char>(2), static_cast<short>(3),
             small, 'x');
  ORVIX_INFO("%ld %lu %lld %llu %lx %llX", -1L, 2UL, -3LL, 4ULL, 5L, 6ULL);
  ORVIX_INFO("%jd %ju %zu %zd %zx %td %tu", std::intmax_t{1}, std::uintmax_t{2}, size,
             static_cast<std::ptrdiff_t>(size), sizeof value, std::ptrdiff_t{-3},
             std::ptrdiff_t{4});
  ORVIX_INFO("%Lf %Le %Lg %La %lf %le", 1.0L, 2.0L, 3.0L, 4.0L, 5.0, 6.0f);
  ORVIX_INFO("%lc %ls %5ls", static_cast<std::wint_t>(L'w'), L"wide", L"w");
  ORVIX_INFO("%d %d %u %d %d", true, kGreen, bits.low, bits.high, u'c');
  ORVIX_INFO("%" PRId64 " %" PRIu64 " %" PRIx64 " %" PRIX64 " %" PRIi64 " %" PRIo64,
             std::int64_t{-1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{4},
             std::int64_t{5}, std::uint64_t{6});
  ORVIX_INFO("%" PRId32 " %" PRIu32 " %" PRIdMAX " %" PRIuPTR, std::int32_t{1}, std::uint32_t{2},
             std::intmax_t{3}, std::uintptr_t{4});
  // Signedness is not checked: a type or its counterpart, as printf takes them.
  ORVIX_INFO("%u %d %lu %zd", -1, 2u, 3L, size);
  // Escapes, and the characters a format's literals spell.
  ORVIX_INFO(
      "\x25"
      "d %c\045s \"%s\" \\%d \a\b\f\n\r\t\v\? \u00e9 %d",
      1, 'c', "s", "q", 2, 3);
  ORVIX_INFO(R"(raw %d "%s" \n)", 1, "s");
  ORVIX_INFO(flag ? "%d" : "%u", 5);
  ORVIX_INFO(count > 1'000 ? "%d" : "%u", 5);  // a digit separator is no character literal
  ORVIX_INFO(flag ? "%s" : flag ? "%.2s" : ("%5s"), "nested");
  ORVIX_INFO(flag ? std::true_type::value ? "%d" : "%u" : "%x", 5);
  ORVIX_INFO(R"(query "a?b" took %d ms)", 5);
  ORVIX_INFO("no conversions %%");
  ORVIX_INFO("%s", name.c_str());
  ORVIX_LOG(LogLevelType::Warn, "%ld", count);
  ORVIX_LOG_EVERY_N(LogLevelType::Info, 2, "%zu", size);
  ORVIX_LOG_FIRST_N(LogLevelType::Info, 2, "%s %d", text, value);
  ORVIX_LOG_EVERY_SEC(LogLevelType::Info, 1, "%f", 1.5);
#  if !defined(ORVIX_GCC_FORMAT)
  // Taken here, though GCC's or Clang's -Wformat -Wpedantic asks for a void*: any object pointer
  // and nullptr for %p, and the signed and unsigned char pointers for %s. Their -Wformat also
  // refuses a NUL in the format, where printf stops.
  const unsigned char bytes[] = "bytes";
  ORVIX_INFO("%p %p %p %s %s", &value, text, nullptr, bytes,
             reinterpret_cast<const signed char*>(text));
  ORVIX_INFO("%d\0%s", value);  // the %s after the NUL converts nothing
#  endif
  static_cast<void>(callback);
#elif defined(ORVIX_CASE_scoped_enum_for_d)
  ORVIX_INFO("%d", Shade::kDark);
#elif defined(ORVIX_CASE_string_for_s)
  ORVIX_INFO("user %s has %d items", name, 3);
#elif defined(ORVIX_CASE_double_for_d)
  ORVIX_INFO("user %s has %d items", "name", 3.5);
#elif defined(ORVIX_CASE_int_for_f)
  ORVIX_INFO("%f", value);
#elif defined(ORVIX_CASE_long_for_d)
  ORVIX_INFO("%d", count);
#elif defined(ORVIX_CASE_int_for_ld)
  ORVIX_INFO("%ld", value);
#elif defined(ORVIX_CASE_long_for_lld)
  ORVIX_INFO("%lld", count);
#elif defined(ORVIX_CASE_int_for_zu)
  ORVIX_INFO("%zu", NotASize{value});
#elif defined(ORVIX_CASE_double_for_Lf)
  ORVIX_INFO("%Lf", 1.5);
#elif defined(ORVIX_CASE_long_double_for_f)
  ORVIX_INFO("%f", 1.5L);
#elif defined(ORVIX_CASE_int_for_s)
  ORVIX_INFO("%s", value);
#elif defined(ORVIX_CASE_nullptr_for_s)
  ORVIX_INFO("%s", nullptr);
#elif defined(ORVIX_CASE_wide_for_s)
  ORVIX_INFO("%s", L"wide");
#elif defined(ORVIX_CASE_narrow_for_ls)
  ORVIX_INFO("%ls", text);
#elif defined(ORVIX_CASE_int_for_p)
  ORVIX_INFO("%p", value);
#elif defined(ORVIX_CASE_function_for_p)
  ORVIX_INFO("%p", &callback);
#elif defined(ORVIX_CASE_pointer_for_x)
  ORVIX_INFO("%x", text);
// A 64-bit count: a size_t is one on 64-bit targets, but an unsigned int, which a width takes,
// on 32-bit ones.
#elif defined(ORVIX_CASE_size_for_width)
  ORVIX_INFO("%*d", std::uint64_t{size}, value);
#elif defined(ORVIX_CASE_double_for_precision)
  ORVIX_INFO("%.*f", 2.0, 1.5);
#elif defined(ORVIX_CASE_too_few)
  ORVIX_INFO("%d %d", value);
#elif defined(ORVIX_CASE_too_few_for_width)
  ORVIX_INFO("%*d", value);
#elif defined(ORVIX_CASE_too_many)
  ORVIX_INFO("%d", value, 2);
#elif defined(ORVIX_CASE_percent_is_no_conversion)
  ORVIX_INFO("100%%", value);
#elif defined(ORVIX_CASE_nul_ends_the_format)
  ORVIX_INFO("%d\0%d", value, 2);
#elif defined(ORVIX_CASE_percent_n)
  ORVIX_INFO("%d%n", value, &value);
#elif defined(ORVIX_CASE_unknown_conversion)
  ORVIX_INFO("%y", value);
#elif defined(ORVIX_CASE_trailing_percent)
  ORVIX_INFO("50%");
#elif defined(ORVIX_CASE_h_with_f)
  ORVIX_INFO("%hf", 1.5);
#elif defined(ORVIX_CASE_L_with_d)
  ORVIX_INFO("%Ld", 1LL);
#elif defined(ORVIX_CASE_positional)
  ORVIX_INFO("%1$d", value);
#elif defined(ORVIX_CASE_hex_escape)
  ORVIX_INFO(
      "\x25"
      "d",
      1.5);
#elif defined(ORVIX_CASE_octal_escape)
  ORVIX_INFO("\045s", value);
#elif defined(ORVIX_CASE_raw_string)
  ORVIX_INFO(R"x(%s)")x", value);
#elif defined(ORVIX_CASE_raw_string_with_quotes_and_question)
  ORVIX_INFO(R"(query "a?b" took %d ms)", 1.5);
#elif defined(ORVIX_CASE_split_literals)
  ORVIX_INFO(
      "%"
      "l"
      "d",
      value);
#elif defined(ORVIX_CASE_second_branch)
  ORVIX_INFO(flag ? "%d" : "%s", value);
#elif defined(ORVIX_CASE_scope_in_nested_condition)
  ORVIX_INFO(flag ? std::true_type::value ? "%d" : "%s" : "%d", value);
#elif defined(ORVIX_CASE_PRId64_with_int)
  ORVIX_INFO("%" PRId64, value);
#elif defined(ORVIX_CASE_LOG)
  ORVIX_LOG(LogLevelType::Info, "%s", count);
#elif defined(ORVIX_CASE_EVERY_N)
  ORVIX_LOG_EVERY_N(LogLevelType::Info, 2, "%s", count);
#elif defined(ORVIX_CASE_FIRST_N)
  ORVIX_LOG_FIRST_N(LogLevelType::Info, 2, "%s", count);
#elif defined(ORVIX_CASE_EVERY_SEC)
  ORVIX_LOG_EVERY_SEC(LogLevelType::Info, 1, "%s", count);
#elif defined(ORVIX_CASE_TRACE)
  ORVIX_TRACE("%s", count);
#elif defined(ORVIX_CASE_CRITICAL)
  ORVIX_CRITICAL("%s", count);
#endif
}
