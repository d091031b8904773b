// The compile-time check of a statement's format, which the statement macros of orvix/Logger.h
// expand to: whether the format is made of string literals, and from C++14 on a lexer of the
// format's spelling, a reader of its conversions, the kind printf takes each argument as, and the
// templates whose failure names a mismatch in the compiler's error. Nothing here is run or
// emitted: it lives in static_asserts and in code under `if (false)`. Not for direct use; it
// needs nothing of the library, so it compiles by itself.
#ifndef ORVIX_DETAIL_FORMAT_CHECK_H_
#define ORVIX_DETAIL_FORMAT_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <type_traits>
#include <utility>

#include "orvix/detail/Compiler.h"

// Not `namespace orvix::detail`: the header stays C++11.
namespace orvix {  // NOLINT(modernize-concat-nested-namespaces)
namespace detail {

#if ORVIX_LANGUAGE_ < 201402L
// Whether `text`, the spelling of a statement's format, starts as a narrow string literal does.
// C++11's constexpr functions cannot loop, and a recursion over the characters of a long format
// would run into the compilers' depth limit: at C++11 this is the whole literal check.
constexpr bool isLiteralFormat(const char* text) noexcept {
  return text[0] == '"' || (text[0] == 'R' && text[1] == '"') ||
         (text[0] == 'u' && text[1] == '8' &&
          (text[2] == '"' || (text[2] == 'R' && text[3] == '"')));
}
#else
// The compile-time check of a statement's format, from C++14 on. It reads the format as the
// preprocessor spells it (the statement's first argument, after macro expansion), so it sees
// what the source says: which literals, parentheses and conditionals make up the format, and
// each literal's characters, escapes and raw strings as written. From the spelling it decides
// whether the format is made only of literals, and checks each conversion against the type of
// the argument that printf would take for it.

// What an argument is to printf after the default argument promotions. Signedness is not kept:
// a conversion takes a type or its counterpart of the other signedness, as printf's contract
// allows for values that both can represent.
enum FormatArgument : unsigned char {
  kOtherArgument,  // a class, a function or member pointer, or an integer wider than long long
  kIntArgument,    // int, and every type the promotions make one (bool, char, short, enum)
  kLongArgument,
  kLongLongArgument,
  kDoubleArgument,  // float too
  kLongDoubleArgument,
  kCharPointerArgument,  // char, signed char or unsigned char, of any qualification
  kWidePointerArgument,  // wchar_t
  kObjectPointerArgument,
  kNullPointerArgument,  // std::nullptr_t, which the call passes as a void*
  // Not an argument: what a conversion takes when it is not one of the above.
  kAnyPointer,  // %p: any object pointer
  kNoArgument,  // a length that the conversion does not take
};

// The integer type that an argument of type T is passed as, made signed: that of an integer or
// of an unscoped enumeration after the integral promotions, void for any other type. A scoped
// enumeration is passed as it is, and takes a cast to an integer first.
template <typename T, bool = std::is_integral<T>::value ||
                             (std::is_enum<T>::value && std::is_convertible<T, long long>::value)>
struct PromotedOf {
  using type = void;
};
template <typename T>
struct PromotedOf<T, true> {
  using type = typename std::make_signed<decltype(+std::declval<T>())>::type;
};

template <typename Pointee>
constexpr FormatArgument pointerArgument() noexcept {
  return std::is_same<Pointee, char>::value || std::is_same<Pointee, signed char>::value ||
                 std::is_same<Pointee, unsigned char>::value
             ? kCharPointerArgument
         : std::is_same<Pointee, wchar_t>::value ? kWidePointerArgument
         : std::is_function<Pointee>::value      ? kOtherArgument
                                                 : kObjectPointerArgument;
}

// One test for each kind an argument can be, in the order the kinds exclude each other.
template <typename Argument>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
constexpr FormatArgument formatArgument() noexcept {
  using Decayed = typename std::decay<Argument>::type;
  using Promoted = typename PromotedOf<Decayed>::type;
  return std::is_same<Decayed, std::nullptr_t>::value ? kNullPointerArgument
         : std::is_pointer<Decayed>::value
             ? pointerArgument<
                   typename std::remove_cv<typename std::remove_pointer<Decayed>::type>::type>()
         : std::is_same<Decayed, long double>::value ? kLongDoubleArgument
         : std::is_floating_point<Decayed>::value    ? kDoubleArgument
         : std::is_same<Promoted, int>::value        ? kIntArgument
         : std::is_same<Promoted, long>::value       ? kLongArgument
         : std::is_same<Promoted, long long>::value  ? kLongLongArgument
                                                     : kOtherArgument;
}

// A statement's verdict on its format, 0 when every conversion matches its argument. Otherwise
// the fault in bits 0 to 3, the position of the argument among the caller's own (from 1) in bits
// 4 to 11, and from bit 12 up to six characters of the conversion, flags and digits left out
// ("%-8.3lf" gives "lf"), so that the report can name them.
using FormatVerdict = unsigned long long;
enum FormatFault : unsigned {
  kFormatMatches,
  kFormatMismatch,
  kFormatMissingArgument,
  kFormatExtraArgument,
  kFormatRefusedConversion,
  kFormatInvalidConversion,
  kFormatNotLiteral,
};

constexpr FormatVerdict verdictOf(FormatFault fault, unsigned position,
                                  FormatVerdict conversion) noexcept {
  return fault | (position < 255 ? position : 255) << 4 | conversion << 12;
}

constexpr bool isIdentifierCharacter(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr std::size_t skipSpaces(const char* text, std::size_t at, std::size_t end) noexcept {
  while (at < end && text[at] == ' ') ++at;
  return at;
}

// Where the quoted part of a literal that starts at text[at] ends (just after its last quote),
// `at` being its opening quote or the R of a raw string; 0 when it is malformed.
constexpr std::size_t quotedEnd(const char* text, std::size_t at, std::size_t end) noexcept {
  if (text[at] == 'R') {
    const std::size_t delimiter = at + 2;
    std::size_t open = delimiter;
    while (open < end && text[open] != '(') ++open;
    const std::size_t length = open - delimiter;
    for (std::size_t close = open + 1; close + length + 1 < end; ++close) {
      if (text[close] != ')' || text[close + length + 1] != '"') continue;
      bool same = true;
      for (std::size_t i = 0; i < length; ++i)
        same = same && text[close + 1 + i] == text[delimiter + i];
      if (same) return close + length + 2;
    }
    return 0;
  }
  const char quote = text[at];
  for (std::size_t i = at + 1; i < end; ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return 0;
}

// Where a narrow string literal that starts at text[at] ends: "..", R"(..)", u8".." or
// u8R"(..)"; 0 when none starts there.
constexpr std::size_t narrowLiteralEnd(const char* text, std::size_t at, std::size_t end) noexcept {
  if (at + 2 < end && text[at] == 'u' && text[at + 1] == '8') at += 2;
  if (at + 1 < end && text[at] == 'R' && text[at + 1] == '"') return quotedEnd(text, at, end);
  return at < end && text[at] == '"' ? quotedEnd(text, at, end) : 0;
}

// Where the token that starts at text[at] ends: a literal of any kind (its prefix, quotes and
// suffix), an identifier, a number, or one character of punctuation.
constexpr std::size_t tokenEnd(const char* text, std::size_t at, std::size_t end) noexcept {
  if (text[at] >= '0' && text[at] <= '9') {
    std::size_t i = at + 1;
    // A pp-number: digits, letters, dots, digit separators and the signs of exponents.
    while (i < end &&
           (isIdentifierCharacter(text[i]) || text[i] == '.' ||
            (text[i] == '\'' && i + 1 < end && isIdentifierCharacter(text[i + 1])) ||
            ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E' ||
                                                    text[i - 1] == 'p' || text[i - 1] == 'P')))) {
      ++i;
    }
    return i;
  }
  std::size_t i = at;
  while (i < end && isIdentifierCharacter(text[i])) ++i;
  if (i < end && (text[i] == '"' || text[i] == '\'')) {
    // A literal, its prefix (L, u, U, u8, R and their raw forms) being what came before it.
    const bool raw = i > at && text[i - 1] == 'R' && text[i] == '"';
    std::size_t closed = quotedEnd(text, raw ? i - 1 : i, end);
    if (closed == 0) return end;
    while (closed < end && isIdentifierCharacter(text[closed])) ++closed;
    return closed;
  }
  return i > at ? i : at + 1;
}

// The first character at [begin, end) outside brackets that is `wanted`, or `end`. For ':' the
// one that closes a conditional opened before `begin`, past those of conditionals nested in it
// and past "::".
constexpr std::size_t topLevel(const char* text, std::size_t begin, std::size_t end,
                               char wanted) noexcept {
  int depth = 0;
  int conditionals = 0;
  for (std::size_t at = begin; at < end; at = tokenEnd(text, at, end)) {
    const char c = text[at];
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (depth == 0 && wanted == '?' && c == '?') {
      return at;
    } else if (depth == 0 && wanted == ':' && c == '?') {
      ++conditionals;
    } else if (depth == 0 && wanted == ':' && c == ':') {
      if (at + 1 < end && text[at + 1] == ':') {
        ++at;
      } else if (conditionals-- == 0) {
        return at;
      }
    }
  }
  return end;
}

// Whether [begin, end) holds an assignment outside brackets: "x = c ? ..." is the assignment's
// value, not the conditional's. The '=' of ==, !=, <=, >= and <=> compares.
constexpr bool hasAssignment(const char* text, std::size_t begin, std::size_t end) noexcept {
  int depth = 0;
  for (std::size_t at = begin; at < end; at = tokenEnd(text, at, end)) {
    const char c = text[at];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (depth != 0 || c != '=') continue;
    if (at + 1 < end && text[at + 1] == '=') continue;  // ==, whose second '=' follows a '='
    const char before = at > begin ? text[at - 1] : ' ';
    const bool shifted = at > begin + 1 && text[at - 2] == before;  // <<= and >>=
    if (!(before == '=' || before == '!' || ((before == '<' || before == '>') && !shifted))) {
      return true;
    }
  }
  return false;
}

// Reads the characters of the adjacent narrow literals at [begin, end) of a format's spelling
// as the compiler makes them: escapes resolved, raw strings as they stand, the literals joined.
class FormatReader {
 public:
  constexpr FormatReader(const char* text, std::size_t begin, std::size_t end) noexcept
      : text_(text), at_(begin), end_(end) {}

  // The next character, or 0 at the end of the format: printf stops at a NUL too.
  constexpr unsigned char next() noexcept {
    for (;;) {
      if (state_ == kBetween) {
        at_ = skipSpaces(text_, at_, end_);
        if (at_ >= end_) return 0;
        literalEnd_ = narrowLiteralEnd(text_, at_, end_);
        if (text_[at_] == 'u') at_ += 2;
        if (text_[at_] == 'R') {
          std::size_t open = at_ + 2;
          while (text_[open] != '(') ++open;
          delimiterLength_ = open - at_ - 2;
          at_ = open + 1;
          state_ = kRaw;
        } else {
          ++at_;
          state_ = kOrdinary;
        }
      } else if (state_ == kRaw) {
        if (at_ + delimiterLength_ + 2 == literalEnd_) {
          at_ = literalEnd_;
          state_ = kBetween;
        } else {
          return static_cast<unsigned char>(text_[at_++]);
        }
      } else if (text_[at_] == '"') {
        ++at_;
        state_ = kBetween;
      } else if (text_[at_] != '\\') {
        return static_cast<unsigned char>(text_[at_++]);
      } else {
        return escape();
      }
    }
  }

 private:
  enum State { kBetween, kOrdinary, kRaw };

  static constexpr int digitValue(char c, int base) noexcept {
    const int value = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
    return value < base ? value : -1;
  }

  // The character of the escape whose backslash is at at_; moves past it.
  constexpr unsigned char escape() noexcept {
    const char c = text_[++at_];
    int base = 8;
    int digits = 3;
    if (c == 'x') {
      base = 16;
      digits = 1 << 20;
      ++at_;
    } else if (c == 'u' || c == 'U') {
      // A universal character name never stands for '%' (nor for any character of the basic
      // set): a byte that no conversion uses stands in for its UTF-8 bytes.
      at_ += c == 'u' ? 5 : 9;
      return 0x80;
    } else if (digitValue(c, 8) < 0) {
      ++at_;
      switch (c) {
        case 'a':
          return '\a';
        case 'b':
          return '\b';
        case 'f':
          return '\f';
        case 'n':
          return '\n';
        case 'r':
          return '\r';
        case 't':
          return '\t';
        case 'v':
          return '\v';
        default:
          return static_cast<unsigned char>(c);  // \\ \' \" \?
      }
    }
    unsigned value = 0;
    for (; digits > 0 && digitValue(text_[at_], base) >= 0; --digits, ++at_) {
      value =
          value * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(text_[at_], base));
    }
    return static_cast<unsigned char>(value);
  }

  const char* text_;
  std::size_t at_;
  std::size_t end_;
  State state_ = kBetween;
  std::size_t literalEnd_ = 0;
  std::size_t delimiterLength_ = 0;
};

constexpr FormatArgument integerTaken(unsigned length) noexcept {
  // length: 0 none, 'H' hh, 'h', 'l', 'M' ll, 'j', 'z', 't', 'L', and MSVC's I64, I32, I as
  // '6', '3', 'I'.
  switch (length) {
    case 0:
    case 'H':
    case 'h':
    case '3':
      return kIntArgument;
    case 'l':
      return kLongArgument;
    case 'M':
      return kLongLongArgument;
    case 'j':
      return formatArgument<std::intmax_t>();
    case 'z':
    case 'I':
      return formatArgument<std::size_t>();
    case 't':
      return formatArgument<std::ptrdiff_t>();
    case '6':
      return formatArgument<std::int64_t>();
    default:
      return kNoArgument;
  }
}

constexpr FormatArgument argumentTaken(unsigned length, unsigned char conversion) noexcept {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return integerTaken(length);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return length == 0 || length == 'l' ? kDoubleArgument
             : length == 'L'              ? kLongDoubleArgument
                                          : kNoArgument;
    case 'c':
      return length == 0     ? kIntArgument
             : length == 'l' ? formatArgument<std::wint_t>()
                             : kNoArgument;
    case 's':
      return length == 0     ? kCharPointerArgument
             : length == 'l' ? kWidePointerArgument
                             : kNoArgument;
    case 'p':
      return length == 0 ? kAnyPointer : kNoArgument;
    default:
      return kNoArgument;
  }
}

constexpr bool takes(FormatArgument taken, unsigned char argument) noexcept {
  return taken == kAnyPointer
             ? argument == kCharPointerArgument || argument == kWidePointerArgument ||
                   argument == kObjectPointerArgument || argument == kNullPointerArgument
             : taken == argument;
}

// Up to six characters of a conversion, one byte each from the lowest.
struct ConversionSpelling {
  FormatVerdict bits = 0;
  unsigned shift = 0;

  constexpr void add(unsigned char c) noexcept {
    if (shift < 48) bits |= static_cast<FormatVerdict>(c) << shift;
    shift += 8;
  }
};

// The verdict on the conversions of one literal format against `count` arguments of the kinds
// `arguments`. One pass over printf's grammar (flags, width, precision, length, conversion), as
// C++14's constexpr allows: a single loop that is as complex as the grammar.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
constexpr FormatVerdict checkConversions(FormatReader reader, const unsigned char* arguments,
                                         unsigned count) noexcept {
  unsigned used = 0;
  for (unsigned char c = reader.next(); c != 0; c = reader.next()) {
    if (c != '%') continue;
    ConversionSpelling spelling;
    c = reader.next();
    if (c == '%') continue;
    while (c == '-' || c == '+' || c == ' ' || c == '#' || c == '0') c = reader.next();
    unsigned stars = 0;
    if (c == '*') {
      spelling.add(c);
      ++stars;
      c = reader.next();
    }
    while (c >= '0' && c <= '9') c = reader.next();
    if (c == '.') {
      c = reader.next();
      if (c == '*') {
        spelling.add('.');
        spelling.add('*');
        ++stars;
        c = reader.next();
      }
      while (c >= '0' && c <= '9') c = reader.next();
    }
    unsigned length = 0;
    if (c == 'h' || c == 'l' || c == 'j' || c == 'z' || c == 't' || c == 'L') {
      spelling.add(c);
      length = c;
      const unsigned char first = c;
      c = reader.next();
      if ((first == 'h' || first == 'l') && c == first) {
        spelling.add(c);
        length = first == 'h' ? unsigned{'H'} : unsigned{'M'};
        c = reader.next();
      }
    }
#  if defined(_WIN32)
    else if (c == 'I') {
      spelling.add(c);
      length = 'I';
      c = reader.next();
      if (c == '6' || c == '3') {
        const unsigned char second = c == '6' ? '4' : '2';
        spelling.add(c);
        length = c;
        c = reader.next();
        if (c != second) return verdictOf(kFormatInvalidConversion, used + 1, spelling.bits);
        spelling.add(c);
        c = reader.next();
      }
    }
#  endif
    if (c == 0) return verdictOf(kFormatInvalidConversion, used + 1, spelling.bits);
    spelling.add(c);
    if (c == 'n') return verdictOf(kFormatRefusedConversion, used + 1, spelling.bits);
    const FormatArgument taken = argumentTaken(length, c);
    if (taken == kNoArgument) return verdictOf(kFormatInvalidConversion, used + 1, spelling.bits);
    for (; stars > 0; --stars, ++used) {
      if (used == count) return verdictOf(kFormatMissingArgument, used + 1, spelling.bits);
      if (arguments[used] != kIntArgument)
        return verdictOf(kFormatMismatch, used + 1, spelling.bits);
    }
    if (used == count) return verdictOf(kFormatMissingArgument, used + 1, spelling.bits);
    if (!takes(taken, arguments[used])) return verdictOf(kFormatMismatch, used + 1, spelling.bits);
    ++used;
  }
  return used < count ? verdictOf(kFormatExtraArgument, used + 1, 0)
                      : FormatVerdict{kFormatMatches};
}

// The verdict on the format spelled at [begin, end): a literal, literals side by side, one in
// parentheses, or a conditional whose branches are such formats (each branch is checked).
// Anything else is kFormatNotLiteral. With no `arguments` only the shape is checked. Recursive
// for the parentheses and branches, which nest no deeper than the spelling the compiler gives.
// NOLINTNEXTLINE(misc-no-recursion,readability-function-cognitive-complexity)
constexpr FormatVerdict checkFormat(const char* text, std::size_t begin, std::size_t end,
                                    const unsigned char* arguments, unsigned count) noexcept {
  begin = skipSpaces(text, begin, end);
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin == end) return kFormatNotLiteral;
  const std::size_t question = topLevel(text, begin, end, '?');
  if (question != end) {
    const std::size_t colon = topLevel(text, question + 1, end, ':');
    if (hasAssignment(text, begin, question) || colon == end) return kFormatNotLiteral;
    const FormatVerdict chosen = checkFormat(text, question + 1, colon, arguments, count);
    return chosen != kFormatMatches ? chosen : checkFormat(text, colon + 1, end, arguments, count);
  }
  if (text[begin] == '(') {
    // The ')' that closes the first '(': the format is in parentheses only if it ends there.
    std::size_t at = begin;
    int depth = 0;
    for (; at < end; at = tokenEnd(text, at, end)) {
      if (text[at] == '(' || text[at] == '[' || text[at] == '{') ++depth;
      if ((text[at] == ')' || text[at] == ']' || text[at] == '}') && --depth == 0) break;
    }
    if (at + 1 != end) return kFormatNotLiteral;
    return checkFormat(text, begin + 1, at, arguments, count);
  }
  for (std::size_t at = begin; at < end; at = skipSpaces(text, at, end)) {
    // Each literal must be followed by another or by the end: not by a suffix, an operator, an
    // index or a call.
    at = narrowLiteralEnd(text, at, end);
    if (at == 0) return kFormatNotLiteral;
  }
  return arguments == nullptr ? FormatVerdict{kFormatMatches}
                              : checkConversions(FormatReader(text, begin, end), arguments, count);
}

constexpr std::size_t spellingLength(const char* text) noexcept {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Whether the spelling `text` is a format made of string literals only.
constexpr bool isLiteralFormat(const char* text) noexcept {
  return checkFormat(text, 0, spellingLength(text), nullptr, 0) == kFormatMatches;
}

template <FormatArgument... Arguments>
constexpr FormatVerdict formatVerdict(const char* text) noexcept {
  const unsigned char arguments[] = {Arguments..., 0};
  const FormatVerdict verdict =
      checkFormat(text, 0, spellingLength(text), arguments, sizeof...(Arguments));
  return verdict == kFormatNotLiteral ? FormatVerdict{kFormatMatches}
                                      : verdict;  // the literal check reports it
}

// How a mismatch is reported: a template that cannot be instantiated, whose arguments the
// compiler shows in its error. `Conversion` spells the conversion ('%', then any '*' or ".*",
// the length and the conversion character), `Position` counts the statement's arguments after
// the format, from 1.
template <char... Spelling>
struct Conversion {};

template <int Position, typename Conv, typename Argument>
struct FormatMismatch {
  static_assert(Position < 0,
                "an argument of an ORVIX statement does not have the type that its conversion "
                "takes: FormatMismatch<position, conversion, argument type>");
};
template <int Position, typename Conv>
struct FormatMissingArgument {
  static_assert(Position < 0,
                "an ORVIX statement's format has a conversion for which no argument is left: "
                "FormatMissingArgument<position, conversion>");
};
template <int Position, typename Argument>
struct FormatExtraArgument {
  static_assert(Position < 0,
                "an ORVIX statement has an argument that its format does not convert: "
                "FormatExtraArgument<position, argument type>");
};
template <int Position, typename Conv>
struct FormatRefusedConversion {
  static_assert(Position < 0,
                "an ORVIX statement's format may not hold %n, which writes through its "
                "argument: FormatRefusedConversion<position, conversion>");
};
template <int Position, typename Conv>
struct FormatInvalidConversion {
  static_assert(Position < 0,
                "an ORVIX statement's format has a conversion that printf does not define: "
                "FormatInvalidConversion<position, conversion>");
};

template <unsigned Fault, int Position, typename Conv, typename Argument>
struct FormatReport {};
template <int Position, typename Conv, typename Argument>
struct FormatReport<kFormatMismatch, Position, Conv, Argument>
    : FormatMismatch<Position, Conv, Argument> {};
template <int Position, typename Conv, typename Argument>
struct FormatReport<kFormatMissingArgument, Position, Conv, Argument>
    : FormatMissingArgument<Position, Conv> {};
template <int Position, typename Conv, typename Argument>
struct FormatReport<kFormatExtraArgument, Position, Conv, Argument>
    : FormatExtraArgument<Position, Argument> {};
template <int Position, typename Conv, typename Argument>
struct FormatReport<kFormatRefusedConversion, Position, Conv, Argument>
    : FormatRefusedConversion<Position, Conv> {};
template <int Position, typename Conv, typename Argument>
struct FormatReport<kFormatInvalidConversion, Position, Conv, Argument>
    : FormatInvalidConversion<Position, Conv> {};

template <FormatVerdict Packed, char... Spelled>
struct ConversionOf {
  using type =
      typename ConversionOf<(Packed >> 8), Spelled..., static_cast<char>(Packed & 0xFFU)>::type;
};
template <char... Spelled>
struct ConversionOf<0, Spelled...> {
  using type = Conversion<'%', Spelled...>;
};

template <unsigned Index, typename... Arguments>
struct ArgumentAt {
  using type = void;
};
template <typename First, typename... Rest>
struct ArgumentAt<0, First, Rest...> {
  using type = First;
};
template <unsigned Index, typename First, typename... Rest>
struct ArgumentAt<Index, First, Rest...> : ArgumentAt<Index - 1, Rest...> {};

// Checks a statement's arguments against its format, whose spelling Format::spelling() returns.
// Called only where it is never run: the arguments are not evaluated, and no code is emitted.
template <typename Format, typename Text, typename... Arguments>
ORVIX_MODULE_LOCAL void checkArguments(const Text& /*format*/,
                                       const Arguments&... /*arguments*/) noexcept {
  constexpr FormatVerdict verdict =
      formatVerdict<formatArgument<Arguments>()...>(Format::spelling());
  constexpr auto position = static_cast<unsigned>(verdict >> 4 & 0xFFU);
  static_cast<void>(
      sizeof(FormatReport<static_cast<unsigned>(verdict & 0xFU), static_cast<int>(position),
                          typename ConversionOf<(verdict >> 12)>::type,
                          typename ArgumentAt<position - 1, Arguments...>::type>));
}
#endif

}  // namespace detail
}  // namespace orvix

// A statement takes only a format made of string literals (a literal, a macro that expands to
// one, literals side by side, one in parentheses, or a conditional between such formats): a
// format that is not a literal is the classic format-string hole, and no compiler can check it
// against the arguments. The first argument is spelled out as the preprocessor sees it after
// expansion. log_ still takes formats built at run time.
#define ORVIX_FORMAT_SPELLING_(...) ORVIX_FIRST_SPELLING_(__VA_ARGS__, ~)
#define ORVIX_FIRST_SPELLING_(format, ...) #format
#define ORVIX_LITERAL_FORMAT_(...)                                                     \
  static_assert(::orvix::detail::isLiteralFormat(ORVIX_FORMAT_SPELLING_(__VA_ARGS__)), \
                "the format of an ORVIX statement must be a string literal; "          \
                "log_ takes formats built at run time")

// From C++14 on, the format's conversions checked against the arguments' types, with no code
// and nothing evaluated: a class named `format` carries the format's spelling to
// detail::checkArguments, called where it never runs. The arguments are written out a second
// time for it, so that their types need no decltype, which takes no lambda before C++20. At
// C++11 only the compilers' format attribute checks them (with -Wformat).
#if ORVIX_LANGUAGE_ >= 201402L
#  define ORVIX_DECLARE_FORMAT_(format, ...)             \
    struct format {                                      \
      static constexpr const char* spelling() noexcept { \
        return ORVIX_FORMAT_SPELLING_(__VA_ARGS__);      \
      }                                                  \
    }
#  define ORVIX_CHECK_ARGUMENTS_(format, ...) ::orvix::detail::checkArguments<format>(__VA_ARGS__)
#else
#  define ORVIX_DECLARE_FORMAT_(format, ...) static_cast<void>(0)
#  define ORVIX_CHECK_ARGUMENTS_(format, ...) static_cast<void>(0)
#endif

#endif  // ORVIX_DETAIL_FORMAT_CHECK_H_
