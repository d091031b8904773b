// printf's conversions of typed arguments: fmt's formatting of each value, with the
// printf-to-fmt translation that fmt's own printf engine makes, and the C library's snprintf
// for the conversions whose bytes fmt does not reproduce.
#include "TypedFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

#if defined(__GLIBC__)
#  include <langinfo.h>
#endif

#include "FmtAdapter.h"
#include "Hints.h"

namespace orvix {
namespace {

using fmtadapter::Output;
using Type = fmtadapter::Type;

// Widths and precisions above this go to the C library, which treats those near INT_MAX as it
// does; below it fmt's padding costs at most a few microseconds.
constexpr int kLargestFmtField = 4096;
constexpr int kLargestFmtFixedPrecision = 767 - 309;

// One conversion as the format spells it: %[flags][width][.precision][length]conversion.
struct Conversion {
  bool left = false;       // '-'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  bool zero = false;       // '0'
  int width = 0;
  int precision = -1;  // -1: none
  // 0 none, 'H' hh, 'h', 'l', 'M' ll, 'j', 'z', 't', 'L', and on Windows 'I' (I, I64, I32 as
  // 'I', '6', '3').
  char length = 0;
  char type = 0;
  // Digits of a width or precision beyond an int, on which glibc fails the whole call.
  bool widthOverflows = false;
  bool precisionOverflows = false;
  // Fields given as '*' arguments rather than digits.
  bool widthStar = false;
  bool precisionStar = false;
};

// Reads the digits at `at` as printf does; a value beyond INT_MAX sets `tooLarge`.
int readNumber(const char*& at, bool& tooLarge) noexcept {
  long long value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    if (value <= INT_MAX) value = value * 10 + (*at - '0');
  }
  if (value > INT_MAX) {
    tooLarge = true;
    return INT_MAX;
  }
  return static_cast<int>(value);
}

// The arguments as the conversions take them, in order.
class ArgumentReader {
 public:
  ArgumentReader(const detail::Argument* arguments, std::size_t count) noexcept
      : next_(arguments), end_(arguments + count) {}

  bool take(detail::Argument& argument) noexcept {
    if (next_ == end_) return false;
    argument = *next_++;
    return true;
  }

  // Undoes the last take.
  void putBack() noexcept { --next_; }

 private:
  const detail::Argument* next_;
  const detail::Argument* end_;
};

// Parses the conversion at `at` (its '%' just passed), taking the arguments of its '*' fields.
// False when it is not one that the statements let through, or an argument is missing.
// One pass over printf's grammar, as complex as the grammar is.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
bool parseConversion(const char*& at, Conversion& conversion, ArgumentReader& arguments) noexcept {
  for (;; ++at) {
    switch (*at) {
      case '-':
        conversion.left = true;
        continue;
      case '+':
        conversion.plus = true;
        continue;
      case ' ':
        conversion.space = true;
        continue;
      case '#':
        conversion.alternate = true;
        continue;
      case '0':
        conversion.zero = true;
        continue;
      default:
        break;
    }
    break;
  }
  detail::Argument field{};
  if (*at == '*') {
    ++at;
    conversion.widthStar = true;
    if (!arguments.take(field)) return false;
    // A negative width is the '-' flag and its magnitude, as printf takes it.
    const auto width = static_cast<int>(field.integer);
    if (width == INT_MIN) {
      // No magnitude to take: kept as it is for the C library, which pads and then fails.
      conversion.width = INT_MIN;
    } else if (width < 0) {
      conversion.left = true;
      conversion.width = -width;
    } else {
      conversion.width = width;
    }
  } else {
    conversion.width = readNumber(at, conversion.widthOverflows);
  }
  if (*at == '.') {
    ++at;
    if (*at == '*') {
      ++at;
      conversion.precisionStar = true;
      if (!arguments.take(field)) return false;
      // A negative precision is taken as if there were none.
      const auto precision = static_cast<int>(field.integer);
      conversion.precision = precision < 0 ? -1 : precision;
    } else {
      conversion.precision = readNumber(at, conversion.precisionOverflows);
    }
  }
  switch (*at) {
    case 'h':
    case 'l':
      conversion.length = *at++;
      if (*at == conversion.length) {
        conversion.length = conversion.length == 'h' ? 'H' : 'M';
        ++at;
      }
      break;
    case 'j':
    case 'z':
    case 't':
    case 'L':
      conversion.length = *at++;
      break;
#if defined(_WIN32)
    case 'I':
      conversion.length = *at++;
      if ((at[0] == '6' && at[1] == '4') || (at[0] == '3' && at[1] == '2')) {
        conversion.length = at[0];
        at += 2;
      }
      break;
#endif
    default:
      break;
  }
  conversion.type = *at;
  switch (conversion.type) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
    case 'c':
    case 's':
    case 'p':
      ++at;
      return true;
    default:
      return false;
  }
}

// A width's or precision's digits; where the format's overflow an int, digits that do too.
char* spellField(char* at, char* end, int value, bool overflows) noexcept {
  static constexpr char kOverflow[] = "2147483648";
  if (overflows) return std::copy(kOverflow, kOverflow + sizeof kOverflow - 1, at);
  return std::to_chars(at, end, value).ptr;
}

// The C library's snprintf of the conversion alone, spelled anew with its fields as the format
// gives them, '*' arguments or digits (MinGW's printf pads "%*p" with zeros and "%10p" with
// spaces): the same bytes vsnprintf gives it in a whole format. Digits that overflow an int are
// spelled as digits that do, so that the C library fails as it would.
template <typename Value>
int snprintfConversion(char* out, std::size_t size, const Conversion& conversion, Value value) {
  char alone[40];
  char* const end = alone + sizeof alone;
  char* at = alone;
  *at++ = '%';
  if (conversion.left) *at++ = '-';
  if (conversion.plus) *at++ = '+';
  if (conversion.space) *at++ = ' ';
  if (conversion.alternate) *at++ = '#';
  if (conversion.zero) *at++ = '0';
  int stars[2] = {};
  int starCount = 0;
  if (conversion.widthStar) {
    *at++ = '*';
    stars[starCount++] = conversion.width;
  } else if (conversion.width > 0 || conversion.widthOverflows) {
    at = spellField(at, end, conversion.width, conversion.widthOverflows);
  }
  // A negative '*' precision is none, here as there.
  if (conversion.precision >= 0) {
    *at++ = '.';
    if (conversion.precisionStar) {
      *at++ = '*';
      stars[starCount++] = conversion.precision;
    } else {
      at = spellField(at, end, conversion.precision, conversion.precisionOverflows);
    }
  }
  switch (conversion.length) {
    case 0:
      break;
    case 'H':
      *at++ = 'h';
      *at++ = 'h';
      break;
    case 'M':
      *at++ = 'l';
      *at++ = 'l';
      break;
#if defined(_WIN32)
    case '6':
    case '3':
      *at++ = 'I';
      *at++ = conversion.length;
      *at++ = conversion.length == '6' ? '4' : '2';
      break;
#endif
    default:
      *at++ = conversion.length;
      break;
  }
  *at++ = conversion.type;
  *at = '\0';
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  switch (starCount) {
    case 2:
      return std::snprintf(out, size, alone, stars[0], stars[1], value);
    case 1:
      return std::snprintf(out, size, alone, stars[0], value);
    default:
      return std::snprintf(out, size, alone, value);
  }
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
}

// The signed and unsigned integer types that a conversion's length reads.
template <char Length>
struct IntegerOf;
template <>
struct IntegerOf<0> {
  using type = int;
};
template <>
struct IntegerOf<'H'> {
  using type = signed char;
};
template <>
struct IntegerOf<'h'> {
  using type = short;
};
template <>
struct IntegerOf<'l'> {
  using type = long;
};
template <>
struct IntegerOf<'M'> {
  using type = long long;
};
template <>
struct IntegerOf<'j'> {
  using type = std::intmax_t;
};
template <>
struct IntegerOf<'z'> {
  using type = std::make_signed<std::size_t>::type;
};
template <>
struct IntegerOf<'t'> {
  using type = std::ptrdiff_t;
};
#if defined(_WIN32)
template <>
struct IntegerOf<'I'> {
  using type = std::make_signed<std::size_t>::type;
};
template <>
struct IntegerOf<'6'> {
  using type = std::int64_t;
};
template <>
struct IntegerOf<'3'> {
  using type = std::int32_t;
};
#endif

// The value of the integer argument `bits` as a conversion of `Length` reads it, signed for d
// and i, unsigned for the others; a short or a char as the int that fmt writes for it.
template <char Length, bool Signed>
auto integerValue(unsigned long long bits) noexcept {
  using Signedness = typename IntegerOf<Length>::type;
  using Read = typename std::conditional<Signed, Signedness,
                                         typename std::make_unsigned<Signedness>::type>::type;
  using Written =
      typename std::conditional<(sizeof(Read) < sizeof(int)),
                                typename std::conditional<Signed, int, unsigned>::type, Read>::type;
  return static_cast<Written>(static_cast<Read>(bits));
}

// The conversions that go to the C library whatever their argument: what fmt spells
// differently, and what depends on the C library's locale or character set.
bool toCLibrary(const Conversion& conversion) noexcept {
#if !defined(__GLIBC__)
  // fmt's bytes are glibc's; another C library (MSVCRT's exponents, for one) spells its own.
  static_cast<void>(conversion);
  return true;
#else
  // Digits beyond an int, and a '*' width of INT_MIN, fail the call in the C library.
  if (conversion.widthOverflows || conversion.precisionOverflows || conversion.width < 0 ||
      conversion.width > kLargestFmtField || conversion.precision > kLargestFmtField) {
    return true;
  }
  switch (conversion.type) {
    case 'a':
    case 'A':
      return true;
    case 'e':
    case 'E':
      return conversion.length == 'L';
    case 'f':
    case 'F':
      // fmt writes at most 767 significant digits of a fixed conversion, a double's longest
      // exact expansion, and leaves out the zeros glibc writes after them ("%.459f" of DBL_MAX is
      // a byte short): with at most 309 digits before the point, 458 places never get there.
      return conversion.length == 'L' || conversion.precision > kLargestFmtFixedPrecision;
    case 'g':
    case 'G':
      // glibc's alternate %g keeps its zeros its own way: "%#.0g" of 1 is "1." (fmt: "1.0"),
      // "%#G" of 999999.5 is "1.E+06" (fmt: "1.00000E+06").
      return conversion.length == 'L' || conversion.alternate;
    case 'c':
    case 's':
      // Wide characters and strings, and a zero flag, whose padding printf leaves undefined for
      // them: this glibc pads with spaces, as fmt does, and another may pad with zeros.
      return conversion.length != 0 || conversion.zero;
    case 'p':
      // glibc writes a pointer as %#lx and takes every flag for it; fmt only the width.
      return conversion.plus || conversion.space || conversion.alternate || conversion.zero ||
             conversion.precision >= 0;
    case 'o':
      // An octal alternate form makes the first digit a 0: fmt adds one to the precision's.
      return conversion.alternate && conversion.precision >= 0;
    default:
      return false;
  }
#endif
}

#if defined(__GLIBC__)
// Whether the calling thread's locale writes '.' as the decimal point, as fmt does: glibc's
// printf takes the thread's LC_NUMERIC, which a host may have changed at any time.
bool decimalPointIsDot() noexcept {
  // Thread-safe in glibc but for a setlocale at the same time, which would race with printf's
  // own reading of the locale as well.
  const char* const point = nl_langinfo(RADIXCHAR);  // NOLINT(concurrency-mt-unsafe)
  return point[0] == '.' && point[1] == '\0';
}
#endif

// A conversion with no flag, width or precision.
bool isPlain(const Conversion& conversion) noexcept {
  return !(conversion.left || conversion.plus || conversion.space || conversion.alternate ||
           conversion.zero) &&
         conversion.width == 0 && conversion.precision < 0;
}

// The presentation of `Value` that fmt's "{}" gives and printf's plain conversion has too:
// decimal integers and strings; none for the others, whose plain printf conversions differ
// from fmt's defaults.
template <typename Value>
constexpr Type plainType() noexcept {
  return std::is_integral<Value>::value && !std::is_same<Value, char>::value ? Type::dec
         : std::is_same<Value, fmt::string_view>::value                      ? Type::string
                                                                             : Type::none;
}

class Formatter {
 public:
  Formatter(char* buffer, std::size_t size) noexcept
      : out_(buffer, size - 1), buffer_(buffer), room_(size - 1) {}

  void text(const char* begin, const char* end) { out_.append(begin, end); }
  void put(char c) { out_.push_back(c); }

  // A conversion with no flag, width or precision: what fmt writes for "{}".
  template <typename Value>
  void plain(Value value) {
    fmtadapter::write(out_, value);
  }
  void plain(const char* text) {
    fmtadapter::write(out_, fmt::string_view(text, std::strlen(text)));
  }

  // A conversion through the C library: its bytes copied, what did not fit counted.
  template <typename Value>
  void viaCLibrary(const Conversion& conversion, Value value) {
    char piece[1024];
    const int written = snprintfConversion(piece, sizeof piece, conversion, value);
    if (written < 0) {
      failed_ = true;
      return;
    }
    const auto whole = static_cast<std::size_t>(written);
    const std::size_t copied = whole < sizeof piece ? whole : sizeof piece - 1;
    if (ORVIX_UNLIKELY(whole > copied) && out_.data() == buffer_ &&
        out_.capacity() - out_.size() > copied) {
      // Longer than the piece, with more room than that left in the caller's buffer: the C
      // library writes the conversion again, straight where it goes (its NUL lands at most on
      // the buffer's last byte).
      const std::size_t room = out_.capacity() - out_.size();
      snprintfConversion(buffer_ + out_.size(), room + 1, conversion, value);
      const std::size_t kept = whole < room ? whole : room;
      out_.grow(out_.size() + kept);
      beyond_ += whole - kept;
      return;
    }
    out_.append(piece, piece + copied);
    beyond_ += whole - copied;
  }

  // A conversion through fmt, with the specs fmt's printf engine makes of printf's flags.
  template <typename Value>
  void viaFmt(const Conversion& conversion, Type type, Value value) {
    if (isPlain(conversion) && type == plainType<Value>()) {
      // What fmt writes for "{}": no specs to apply.
      plain(value);
      return;
    }
    fmtadapter::FmtSpec fmtSpec{type,
                          conversion.width,
                          conversion.precision,
                          conversion.left ? fmtadapter::Align::left : fmtadapter::Align::right,
                          fmtadapter::Sign::none,
                          conversion.alternate};
    constexpr bool kArithmetic =
        std::is_arithmetic<Value>::value && !std::is_same<Value, char>::value;
    if (kArithmetic && conversion.plus) {
      fmtSpec.sign = fmtadapter::Sign::plus;
    } else if (kArithmetic && conversion.space) {
      fmtSpec.sign = fmtadapter::Sign::space;
    }
    // The zero flag pads numbers after their sign and prefix, unless '-' is given or, for an
    // integer, a precision.
    if (kArithmetic && conversion.zero && !conversion.left &&
        !(std::is_integral<Value>::value && conversion.precision >= 0)) {
      fmtSpec.align = fmtadapter::Align::numeric;
    }
    fmtadapter::write(out_, value, fmtSpec);
  }

  // The `size` bytes of `text` that printf's precision leaves (it counts bytes); fmt gets no
  // precision, which it would count in code points.
  void stringViaFmt(const Conversion& conversion, const char* text, std::size_t size) {
    Conversion plain = conversion;
    plain.precision = -1;
    plain.alternate = false;
    viaFmt(plain, Type::string, fmt::string_view(text, size));
  }

  void failed() noexcept { failed_ = true; }

  // vsnprintf's result, with the buffer terminated where its output ends or was cut.
  int finish() noexcept {
    const std::size_t whole = out_.total() + beyond_;
    buffer_[whole < room_ ? whole : room_] = '\0';
    if (failed_ || whole > static_cast<std::size_t>(INT_MAX)) return -1;
    return static_cast<int>(whole);
  }

 private:
  // fmt's fixed buffer over the caller's bytes, which keeps counting what no longer fits, and
  // what the C library's conversions said they would have written beyond what was copied.
  Output out_;
  char* buffer_;
  std::size_t room_;
  std::size_t beyond_ = 0;
  bool failed_ = false;
};

template <char Length>
void integer(Formatter& formatter, const Conversion& conversion, unsigned long long bits) {
  if (conversion.precision == 0 && integerValue<Length, false>(bits) == 0) {
    // printf writes no digit for a zero of precision 0 (the octal alternate form writes one);
    // fmt always writes its digit.
    formatter.viaCLibrary(conversion, integerValue<Length, true>(bits));
    return;
  }
  switch (conversion.type) {
    case 'd':
    case 'i':
      formatter.viaFmt(conversion, Type::dec, integerValue<Length, true>(bits));
      return;
    default:
      break;
  }
  Conversion unsignedConversion = conversion;
  // printf's signs are for signed conversions; fmt would give an unsigned value one too. A zero
  // has no alternate form ("0", not "0x0"), as fmt's printf engine also says.
  unsignedConversion.plus = false;
  unsignedConversion.space = false;
  if (integerValue<Length, false>(bits) == 0) unsignedConversion.alternate = false;
  const Type type = conversion.type == 'o'   ? Type::oct
                    : conversion.type == 'x' ? Type::hexLower
                    : conversion.type == 'X' ? Type::hexUpper
                                             : Type::dec;
  formatter.viaFmt(unsignedConversion, type, integerValue<Length, false>(bits));
}

// An integer conversion through the C library, with the argument in the type it reads.
template <char Length>
void integerViaCLibrary(Formatter& formatter, const Conversion& conversion,
                        unsigned long long bits) {
  const bool isSigned = conversion.type == 'd' || conversion.type == 'i';
  if (isSigned) {
    formatter.viaCLibrary(conversion, integerValue<Length, true>(bits));
  } else {
    formatter.viaCLibrary(conversion, integerValue<Length, false>(bits));
  }
}

// An integer conversion of `Length`, through the C library or fmt.
template <char Length>
void integerOf(Formatter& formatter, const Conversion& conversion, unsigned long long bits,
               bool cLibrary) {
  if (ORVIX_UNLIKELY(cLibrary)) {
    integerViaCLibrary<Length>(formatter, conversion, bits);
  } else {
    integer<Length>(formatter, conversion, bits);
  }
}

void integerOfLength(Formatter& formatter, const Conversion& conversion, unsigned long long bits,
                     bool cLibrary) {
  switch (conversion.length) {
    case 'H':
      integerOf<'H'>(formatter, conversion, bits, cLibrary);
      break;
    case 'h':
      integerOf<'h'>(formatter, conversion, bits, cLibrary);
      break;
    case 'l':
      integerOf<'l'>(formatter, conversion, bits, cLibrary);
      break;
    case 'M':
      integerOf<'M'>(formatter, conversion, bits, cLibrary);
      break;
    case 'j':
      integerOf<'j'>(formatter, conversion, bits, cLibrary);
      break;
    case 'z':
      integerOf<'z'>(formatter, conversion, bits, cLibrary);
      break;
    case 't':
      integerOf<'t'>(formatter, conversion, bits, cLibrary);
      break;
#if defined(_WIN32)
    case 'I':
      integerOf<'I'>(formatter, conversion, bits, cLibrary);
      break;
    case '6':
      integerOf<'6'>(formatter, conversion, bits, cLibrary);
      break;
    case '3':
      integerOf<'3'>(formatter, conversion, bits, cLibrary);
      break;
#endif
    default:
      integerOf<0>(formatter, conversion, bits, cLibrary);
      break;
  }
}

bool isAscii(const char* text, std::size_t size) noexcept {
  unsigned char any = 0;
  for (std::size_t i = 0; i < size; ++i) any |= static_cast<unsigned char>(text[i]);
  return any < 0x80U;
}

// One conversion and its argument: a switch over the conversions, each with its own way to fmt
// or to the C library.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void convert(Formatter& formatter, const Conversion& conversion, detail::Argument argument,
             bool& decimalPointKnown, bool& decimalPointIsDotHere) {
  const bool cLibrary = toCLibrary(conversion);
  switch (conversion.type) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      integerOfLength(formatter, conversion, argument.integer, cLibrary);
      return;
    case 'c':
      if (cLibrary) {
        if (conversion.length == 'l') {
          formatter.viaCLibrary(conversion, static_cast<std::wint_t>(argument.integer));
        } else {
          formatter.viaCLibrary(conversion, static_cast<int>(argument.integer));
        }
        return;
      }
      {
        // printf writes the int converted to unsigned char.
        Conversion plain = conversion;
        plain.precision = -1;
        plain.alternate = false;
        formatter.viaFmt(plain, Type::chr,
                         static_cast<char>(static_cast<unsigned char>(argument.integer)));
      }
      return;
    case 's': {
      if (cLibrary) {
        if (conversion.length == 'l') {
          formatter.viaCLibrary(conversion, static_cast<const wchar_t*>(argument.pointer));
        } else {
          formatter.viaCLibrary(conversion, static_cast<const char*>(argument.pointer));
        }
        return;
      }
      const auto* const text = static_cast<const char*>(argument.pointer);
      // glibc writes "(null)" for a null string, or nothing where the precision is below 6;
      // a width counts bytes, where fmt counts characters.
      if (ORVIX_UNLIKELY(text == nullptr)) {
        formatter.viaCLibrary(conversion, text);
        return;
      }
      const std::size_t size = conversion.precision >= 0
                                   ? strnlen(text, static_cast<std::size_t>(conversion.precision))
                                   : std::strlen(text);
      if (conversion.width > 0 && !isAscii(text, size)) {
        formatter.viaCLibrary(conversion, text);
        return;
      }
      formatter.stringViaFmt(conversion, text, size);
      return;
    }
    case 'p':
      // glibc writes "(nil)" for a null pointer, fmt "0x0".
      if (cLibrary || argument.pointer == nullptr) {
        formatter.viaCLibrary(conversion, argument.pointer);
        return;
      }
      formatter.viaFmt(conversion, Type::pointer, argument.pointer);
      return;
    default:
      break;
  }
  // The floating-point conversions.
  if (conversion.length == 'L') {
    formatter.viaCLibrary(conversion, *argument.longReal);
    return;
  }
#if defined(__GLIBC__)
  if (!cLibrary && !decimalPointKnown) {
    decimalPointIsDotHere = decimalPointIsDot();
    decimalPointKnown = true;
  }
#else
  static_cast<void>(decimalPointKnown);
  static_cast<void>(decimalPointIsDotHere);
#endif
  if (cLibrary || !decimalPointIsDotHere) {
    formatter.viaCLibrary(conversion, argument.real);
    return;
  }
  Type type = Type::fixedLower;
  switch (conversion.type) {
    case 'e':
      type = Type::expLower;
      break;
    case 'E':
      type = Type::expUpper;
      break;
    case 'F':
      type = Type::fixedUpper;
      break;
    case 'g':
      type = Type::generalLower;
      break;
    case 'G':
      type = Type::generalUpper;
      break;
    default:
      break;
  }
  Conversion withPrecision = conversion;
  if (withPrecision.precision < 0) withPrecision.precision = 6;
  formatter.viaFmt(withPrecision, type, argument.real);
}

}  // namespace

// The loop over the text and the conversions, with the plain ones taken on the spot.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int formatTyped(char* buffer, std::size_t size, const char* format,
                const detail::Argument* arguments, std::size_t count) noexcept {
  Formatter formatter(buffer, size);
  ArgumentReader reader(arguments, count);
  bool decimalPointKnown = false;
  bool decimalPointIsDotHere = true;
  try {
    const char* at = format;
    for (;;) {
      // The text up to the next conversion or the end, found by the C library's search and
      // copied at once: measured faster in wall time than a character at a time
      // (docs/performance.md).
#if defined(__GLIBC__)
      const char* const next = ::strchrnul(at, '%');
#else
      const char* next = std::strchr(at, '%');
      if (next == nullptr) next = at + std::strlen(at);
#endif
      formatter.text(at, next);
      if (*next == '\0') return formatter.finish();
      at = next;
      const char* const percent = at++;
      detail::Argument argument{};
#if defined(__GLIBC__)
      // The plain conversions of most formats, without the whole parse.
      switch (*at) {
        case 'd':
        case 'i':
          if (!reader.take(argument)) break;
          ++at;
          formatter.plain(static_cast<int>(argument.integer));
          continue;
        case 'u':
          if (!reader.take(argument)) break;
          ++at;
          formatter.plain(static_cast<unsigned>(argument.integer));
          continue;
        case 's':
          if (!reader.take(argument)) break;
          if (argument.pointer == nullptr) {
            reader.putBack();
            break;
          }
          ++at;
          formatter.plain(static_cast<const char*>(argument.pointer));
          continue;
        default:
          break;
      }
#endif
      if (*at == '%') {
        formatter.put('%');
        ++at;
        continue;
      }
      Conversion conversion;
      if (!parseConversion(at, conversion, reader) || !reader.take(argument)) {
        // Not a conversion of the statements' grammar, or one without its argument: its text
        // as it stands, and no more arguments taken.
        formatter.text(percent, at);
        reader = ArgumentReader(nullptr, 0);
        continue;
      }
      convert(formatter, conversion, argument, decimalPointKnown, decimalPointIsDotHere);
    }
  } catch (...) {
    // fmt throws only for specs it refuses, which the translation above never makes.
    formatter.failed();
  }
  return formatter.finish();
}

}  // namespace orvix
