// Random formats of the statements' printf grammar, each with arguments that match it, and the
// C library's vsnprintf of the same format and arguments as the reference that formatTyped must
// equal byte for byte. Shared by the differential test and the fuzzer: a seeded generator
// drives the one, the fuzzer's bytes the other.
//
// The reference passes each argument in a C type of the size and class the conversion reads
// (int, long long, double, long double; pointers, longs and size_t as the integer of their
// size), which is exact on the ABIs the suite runs on (x86-64, i386, and Windows' for MinGW).
#ifndef ORVIX_TESTS_SUPPORT_FORMAT_DIFFERENTIAL_H_
#define ORVIX_TESTS_SUPPORT_FORMAT_DIFFERENTIAL_H_

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "TypedFormat.h"

namespace orvix::test {

// The draws of the generator. Every choice takes whole bytes, and a source that has run dry
// gives zeros, which the generator reads as its plainest choice and the end of the format.
class Entropy {
 public:
  virtual ~Entropy() = default;
  virtual std::uint8_t byte() noexcept = 0;
  virtual bool exhausted() const noexcept { return false; }

  std::uint64_t bits(unsigned count) noexcept {
    std::uint64_t value = 0;
    for (unsigned taken = 0; taken < count; taken += 8) value = value << 8 | byte();
    return count >= 64 ? value : value & ((std::uint64_t{1} << count) - 1);
  }

  // A value in [0, n); n > 0. The bias of the modulo does not matter here.
  std::uint64_t below(std::uint64_t n) noexcept {
    unsigned width = 8;
    while (width < 64 && (std::uint64_t{1} << width) < n) width += 8;
    return bits(width) % n;
  }

  // True once in `n` draws; never for a dry source, so that rare choices stay rare.
  bool oneIn(std::uint64_t n) noexcept { return below(n) + 1 == n; }

  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) noexcept {
    return items[below(N)];
  }
};

// splitmix64: the same draws for the same seed on every platform.
class SeededEntropy final : public Entropy {
 public:
  explicit SeededEntropy(std::uint64_t seed) noexcept : state_(seed) {}

  std::uint8_t byte() noexcept override {
    if (left_ == 0) {
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word_ = z ^ (z >> 31);
      left_ = 8;
    }
    --left_;
    const auto value = static_cast<std::uint8_t>(word_);
    word_ >>= 8;
    return value;
  }

 private:
  std::uint64_t state_;
  std::uint64_t word_ = 0;
  unsigned left_ = 0;
};

// The fuzzer's input, a byte a draw.
class BytesEntropy final : public Entropy {
 public:
  BytesEntropy(const std::uint8_t* data, std::size_t size) noexcept
      : at_(data), end_(data + size) {}

  std::uint8_t byte() noexcept override { return at_ == end_ ? 0 : *at_++; }
  bool exhausted() const noexcept override { return at_ == end_; }

 private:
  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

// How a value travels through "...": the four classes whose sizes the conversions read.
enum class Passing : unsigned char { kInt, kLongLong, kDouble, kLongDouble };

// A statement passes no more arguments than this to one call in the generated cases: the
// reference has a call for every sequence of classes up to it.
constexpr std::size_t kMaxSlots = 5;

template <typename T>
constexpr Passing integerPassing() noexcept {
  static_assert(sizeof(T) == sizeof(int) || sizeof(T) == sizeof(long long),
                "the reference passes integers as int or long long");
  return sizeof(T) == sizeof(int) ? Passing::kInt : Passing::kLongLong;
}

struct Slot {
  Passing passing = Passing::kInt;
  unsigned long long integer = 0;  // kInt: the low 32 bits
  double real = 0;
  long double longReal = 0;
};

// One generated call: the format, what the statement hands formatTyped, what "..." would carry,
// and the size of the buffer. Pointers into its own storage: neither copied nor moved.
struct Case {
  Case() = default;
  Case(const Case&) = delete;
  Case& operator=(const Case&) = delete;

  void reset() {
    format.clear();
    size = 1024;
    slots.clear();
    arguments.clear();
    described.clear();
    texts.clear();
    wides.clear();
  }

  std::string format;
  std::size_t size = 1024;
  std::deque<Slot> slots;  // a deque: longReal's address must stay put
  std::vector<detail::Argument> arguments;
  std::vector<std::string> described;
  std::deque<std::string> texts;
  std::deque<std::wstring> wides;
};

// Printable ASCII as it is, every other byte as \xNN; a backslash and a quote escaped.
inline std::string escaped(const char* bytes, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}
inline std::string escaped(const std::string& bytes) { return escaped(bytes.data(), bytes.size()); }

// Long runs shortened for a report: the start, the length, the end.
inline std::string shortened(const std::string& bytes, std::size_t keep = 160) {
  if (bytes.size() <= keep) return "\"" + escaped(bytes) + "\"";
  return "\"" + escaped(bytes.substr(0, keep / 2)) + "\"...(" + std::to_string(bytes.size()) +
         " bytes)...\"" + escaped(bytes.substr(bytes.size() - keep / 2)) + "\"";
}

// Hands `call` one argument as a statement does (integers promoted and widened as the library's
// header packs them, long doubles by address, pointers as they are), and what "..." would carry.
inline void push(Case& call, const Slot& slot, detail::Argument argument, std::string what) {
  call.slots.push_back(slot);
  if (slot.passing == Passing::kLongDouble) argument.longReal = &call.slots.back().longReal;
  call.arguments.push_back(argument);
  call.described.push_back(std::move(what));
}

template <typename T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
void pass(Case& call, T value) {
  using Promoted = decltype(+value);
  using Unsigned = typename std::make_unsigned<Promoted>::type;
  Slot slot;
  slot.passing = integerPassing<Promoted>();
  slot.integer = static_cast<unsigned long long>(static_cast<Unsigned>(+value));
  detail::Argument argument;
  argument.integer = static_cast<unsigned long long>(+value);
  char what[96];
  std::snprintf(
      what, sizeof what, "%s %u-byte 0x%llx (%lld)",
      std::is_signed<Promoted>::value ? "signed" : "unsigned",
      static_cast<unsigned>(sizeof(Promoted)), static_cast<unsigned long long>(slot.integer),
      static_cast<long long>(static_cast<typename std::make_signed<Promoted>::type>(+value)));
  push(call, slot, argument, what);
}

inline void pass(Case& call, double value) {
  Slot slot;
  slot.passing = Passing::kDouble;
  slot.real = value;
  detail::Argument argument;
  argument.real = value;
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char what[96];
  std::snprintf(what, sizeof what, "double %.17g (bits 0x%016llx)", value,
                static_cast<unsigned long long>(bits));
  push(call, slot, argument, what);
}

inline void pass(Case& call, long double value) {
  Slot slot;
  slot.passing = Passing::kLongDouble;
  slot.longReal = value;
  char what[96];
  std::snprintf(what, sizeof what, "long double %.21Lg (%La)", value, value);
  push(call, slot, detail::Argument{}, what);
}

inline void passPointer(Case& call, const void* pointer, std::string what) {
  Slot slot;
  slot.passing = integerPassing<std::uintptr_t>();
  slot.integer = reinterpret_cast<std::uintptr_t>(pointer);
  detail::Argument argument;
  argument.pointer = pointer;
  push(call, slot, argument, std::move(what));
}

inline void pass(Case& call, const void* pointer) {
  char what[64];
  std::snprintf(what, sizeof what, "void* 0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer)));
  passPointer(call, pointer, what);
}

inline void pass(Case& call, std::nullptr_t) { passPointer(call, nullptr, "nullptr"); }

// A string is copied into the case, so that it lives as long as the case.
inline void pass(Case& call, const char* text) {
  if (text == nullptr) {
    passPointer(call, nullptr, "char* null");
    return;
  }
  call.texts.emplace_back(text);
  const std::string& kept = call.texts.back();
  passPointer(call, kept.c_str(), "char* " + shortened(kept));
}

inline void pass(Case& call, const wchar_t* text) {
  if (text == nullptr) {
    passPointer(call, nullptr, "wchar_t* null");
    return;
  }
  call.wides.emplace_back(text);
  const std::wstring& kept = call.wides.back();
  std::string what = "wchar_t* L\"";
  for (std::size_t i = 0; i < kept.size() && i < 40; ++i) {
    const auto code = static_cast<unsigned long>(kept[i]);
    if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\') {
      what += static_cast<char>(code);
    } else {
      char unit[16];
      std::snprintf(unit, sizeof unit, "\\u%04lx", code);
      what += unit;
    }
  }
  what += "\" (" + std::to_string(kept.size()) + " characters)";
  passPointer(call, kept.c_str(), what);
}

#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
// The reference: vsnprintf with the arguments in a list, as log_ calls it.
inline int referenceList(char* buffer, std::size_t size, const char* format, ...) {
  va_list list;
  va_start(list, format);
  const int result = std::vsnprintf(buffer, size, format, list);
  va_end(list);
  return result;
}
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif

// The slots from `next` on appended to `passed` in their C types, one class at a time.
template <typename... Passed>
int referenceCall(char* buffer, std::size_t size, const Case& call, std::size_t next,
                  Passed... passed) {
  if constexpr (sizeof...(Passed) < kMaxSlots) {
    if (next < call.slots.size()) {
      const Slot& slot = call.slots[next];
      switch (slot.passing) {
        case Passing::kInt:
          return referenceCall(buffer, size, call, next + 1, passed...,
                               static_cast<unsigned>(slot.integer));
        case Passing::kLongLong:
          return referenceCall(buffer, size, call, next + 1, passed..., slot.integer);
        case Passing::kDouble:
          return referenceCall(buffer, size, call, next + 1, passed..., slot.real);
        case Passing::kLongDouble:
          return referenceCall(buffer, size, call, next + 1, passed..., slot.longReal);
      }
    }
  }
  return referenceList(buffer, size, call.format.c_str(), passed...);
}

// Widths and precisions near INT_MAX, and a '*' width of INT_MIN, are not drawn: glibc pads or
// fills them for seconds (the differential test has the one case of INT_MIN in its table).
class Generator {
 public:
  explicit Generator(Entropy& entropy) noexcept : entropy_(entropy) {}

  void generate(Case& call) {
    call.reset();
    // The logger's 1024 bytes mostly; small buffers that cut every output; larger ones, which
    // hold what a conversion through the C library writes beyond its 1024-byte piece.
    static const std::size_t kSizes[] = {1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                         1,    2,    10,   4096, 0,    0};
    call.size = entropy_.pick(kSizes);
    if (call.size == 0) {
      call.size = 1 + static_cast<std::size_t>(entropy_.below(entropy_.oneIn(2) ? 1024 : 8192));
    }
    const std::uint64_t pieces = entropy_.below(9);
    for (std::uint64_t i = 0; i < pieces && !entropy_.exhausted(); ++i) {
      switch (entropy_.below(10)) {
        case 0:
        case 1:
          text(call);
          break;
        case 2:
          call.format += "%%";
          break;
        default:
          conversion(call);
          break;
      }
    }
  }

 private:
  // Literal text: words, bytes beyond ASCII, controls, long runs.
  void text(Case& call) {
    // clang-format off
    static const char* const kPieces[] = {
        "a", " ", "x=", "hello world", ": ", "\t", "\n", "[", "]", "\xc3\xa9", "\xe2\x82\xac",
        "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9d\x84\x9e", "\xff", "\x80", "\xc3", "{}", "{0}", "\\",
        "\"", "0123456789"};
    // clang-format on
    if (entropy_.oneIn(8)) {
      static const char kRun[] = "x \xc3\xa9-";
      const char c = entropy_.pick(kRun);
      const std::uint64_t length = 1 + entropy_.below(entropy_.oneIn(4) ? 2000 : 100);
      call.format.append(static_cast<std::size_t>(length), c == '\0' ? 'y' : c);
      return;
    }
    const std::uint64_t count = 1 + entropy_.below(4);
    for (std::uint64_t i = 0; i < count; ++i) call.format += entropy_.pick(kPieces);
  }

  void conversion(Case& call) {
    static const char kTypes[] = "diouxXeEfFgGaAcsp";
    const char type = kTypes[entropy_.below(sizeof kTypes - 1)];
    std::string written = "%";
    // Stars take slots: only as many as are left beside the value's.
    std::size_t room = kMaxSlots - call.slots.size();
    if (room == 0) return;
    if (!entropy_.oneIn(4)) {
      const std::uint64_t flags = entropy_.oneIn(8) ? 3 + entropy_.below(6) : entropy_.below(3);
      static const char kFlags[] = "-+ #0";
      for (std::uint64_t i = 0; i < flags; ++i) written += kFlags[entropy_.below(5)];
      switch (entropy_.below(6)) {
        case 0:
        case 1:
        case 2:
          break;
        case 3:
          if (room > 1) {
            written += '*';
            star(call, width());
            --room;
          }
          break;
        default:
          written += digits(true);
          break;
      }
      switch (entropy_.below(6)) {
        case 0:
        case 1:
        case 2:
          break;
        case 3:
          if (room > 1) {
            written += ".*";
            star(call, precision());
            --room;
          }
          break;
        case 4:
          written += '.';
          break;
        default:
          written += '.';
          written += digits(false);
          break;
      }
    }
    const char* length = "";
    switch (type) {
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        static const char* const kLengths[] = {"", "", "l", "L"};
        length = entropy_.pick(kLengths);
        break;
      }
      case 'c':
      case 's':
        length = entropy_.oneIn(3) ? "l" : "";
        break;
      case 'p':
        break;
      default: {
        static const char* const kLengths[] = {"", "", "hh", "h", "l", "ll", "j", "z", "t"};
        length = entropy_.pick(kLengths);
        break;
      }
    }
    written += length;
    written += type;
    call.format += written;
    value(call, type, length);
  }

  // A width's or precision's digits, none of them a leading zero (that would be a flag).
  std::string digits(bool isWidth) {
    switch (entropy_.below(16)) {
      case 0:
        return std::to_string(1020 + entropy_.below(10));
      case 1:
        return std::to_string(4090 + entropy_.below(12));
      case 2:
        return std::to_string(21 + entropy_.below(300));
      case 3:
        if (entropy_.oneIn(4)) {
          // Beyond what an int holds: glibc fails the whole call.
          static const char* const kTooLarge[] = {"2147483648", "4294967296", "99999999999",
                                                  "18446744073709551617"};
          return entropy_.pick(kTooLarge);
        }
        return isWidth ? "99999" : std::to_string(9999 + entropy_.below(90000));
      case 4:
        return isWidth ? "1" : "0";
      default:
        return std::to_string(1 + entropy_.below(20));
    }
  }

  int width() {
    static const int kWidths[] = {0,    1,    5,    20,   -1,    -5,    -20,
                                  1023, 1024, 4096, 4097, -4097, 99999, -99999};
    if (entropy_.oneIn(2)) return static_cast<int>(entropy_.below(40)) - 20;
    return entropy_.pick(kWidths);
  }

  int precision() {
    static const int kPrecisions[] = {0,   1,    6,    17,    20,      -1,          -2,      -1000,
                                      400, 1024, 4097, 99999, INT_MIN, INT_MIN + 1, -INT_MAX};
    if (entropy_.oneIn(2)) return static_cast<int>(entropy_.below(30)) - 5;
    return entropy_.pick(kPrecisions);
  }

  void star(Case& call, int field) { pass(call, field); }

  void value(Case& call, char type, const std::string& length) {
    switch (type) {
      case 'c':
        if (length.empty()) {
          pass(call, character());
        } else {
          // wint_t as it reaches "...": an unsigned int here, an int where it is shorter.
          eitherSignedness<decltype(+std::wint_t{})>(call, wideCharacter());
        }
        return;
      case 's':
        if (length.empty()) {
          narrowString(call);
        } else {
          wideString(call);
        }
        return;
      case 'p':
        pointerArgument(call);
        return;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // A char or a short reaches "..." as an int.
        if (length.empty() || length == "h" || length == "hh") {
          eitherSignedness<int>(call, integer(sizeof(int)));
        } else if (length == "l") {
          eitherSignedness<long>(call, integer(sizeof(long)));
        } else if (length == "ll") {
          eitherSignedness<long long>(call, integer(sizeof(long long)));
        } else if (length == "j") {
          eitherSignedness<std::intmax_t>(call, integer(sizeof(std::intmax_t)));
        } else if (length == "z") {
          eitherSignedness<std::size_t>(call, integer(sizeof(std::size_t)));
        } else {
          eitherSignedness<std::ptrdiff_t>(call, integer(sizeof(std::ptrdiff_t)));
        }
        return;
      default:
        if (length == "L") {
          pass(call, longReal());
        } else {
          pass(call, real());
        }
        return;
    }
  }

  // The caller may pass the signed type or its unsigned counterpart: the conversion reads the
  // bits, while the library's argument is sign-extended for the one and not for the other.
  template <typename T>
  void eitherSignedness(Case& call, unsigned long long bits) {
    if (entropy_.oneIn(2)) {
      pass(call, static_cast<typename std::make_signed<T>::type>(bits));
    } else {
      pass(call, static_cast<typename std::make_unsigned<T>::type>(bits));
    }
  }

  // Bits of an integer of `size` bytes: edges of every narrower width too, since a short or a
  // char conversion reads the low bits of an int.
  unsigned long long integer(std::size_t size) {
    const unsigned fullBits = static_cast<unsigned>(size * 8);
    unsigned long long bits = 0;
    switch (entropy_.below(8)) {
      case 0:
        bits = entropy_.below(20);
        break;
      case 1:
      case 2: {
        static const unsigned kWidths[] = {8, 16, 32, 64};
        unsigned edgeBits = entropy_.pick(kWidths);
        if (edgeBits > fullBits) edgeBits = fullBits;
        const unsigned long long top = 1ULL << (edgeBits - 1);
        static const int kOffsets[] = {-2, -1, 0, 1};
        const unsigned long long edges[] = {0, top, top - 1, top << 1, ~0ULL};
        bits = entropy_.pick(edges) + static_cast<unsigned long long>(entropy_.pick(kOffsets));
        break;
      }
      case 3: {
        // Powers of the bases, and one below them: where a digit is added.
        static const unsigned long long kBases[] = {8, 10, 16};
        const unsigned long long base = entropy_.pick(kBases);
        unsigned long long power = 1;
        const std::uint64_t exponent = entropy_.below(22);
        for (std::uint64_t i = 0; i < exponent; ++i) power *= base;
        bits = power - entropy_.below(2);
        if (entropy_.oneIn(2)) bits = ~bits + 1;
        break;
      }
      case 4:
        bits = ~0ULL - entropy_.below(20);
        break;
      default:
        bits = entropy_.bits(64) >> entropy_.below(64);
        if (entropy_.oneIn(3)) bits = ~bits;
        break;
    }
    return fullBits >= 64 ? bits : bits & ((1ULL << fullBits) - 1);
  }

  int character() {
    static const int kCharacters[] = {0, 'A', ' ', '%', 127, 128, 0xE9, 255, 256, 300, -1, -128};
    return entropy_.oneIn(2) ? static_cast<int>(entropy_.below(256)) : entropy_.pick(kCharacters);
  }

  unsigned long long wideCharacter() {
    static const unsigned long long kCharacters[] = {0,        'w',    0x7F,      0x80,    0xE9,
                                                     0xFF,     0x20AC, 0xD800,    0x1F600, 0x10FFFF,
                                                     0x110000, 0xFFFF, 0xFFFFFFFF};
    return entropy_.oneIn(3) ? entropy_.below(128) : entropy_.pick(kCharacters);
  }

  void pointerArgument(Case& call) {
    const std::uintptr_t kPointers[] = {0,
                                        1,
                                        0x10,
                                        0xdeadbeef,
                                        static_cast<std::uintptr_t>(0x7fffffffffffULL),
                                        ~std::uintptr_t{0},
                                        ~std::uintptr_t{0} >> 1};
    std::uintptr_t bits = entropy_.pick(kPointers);
    if (entropy_.oneIn(3)) bits = static_cast<std::uintptr_t>(entropy_.bits(64));
    // Never followed: %p prints the address.
    pass(call, reinterpret_cast<const void*>(bits));
  }

  void narrowString(Case& call) {
    static const char* const kTexts[] = {
        "",
        "a",
        "hello",
        "100% sure {}",
        "\xc3\xa9t\xc3\xa9",  // été
        "\xe2\x82\xac"
        "5",                                     // €5
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  // 日本語
        "a\xf0\x9d\x84\x9e"
        "b",  // a𝄞b
        "\xff\xfe bad \xc3",
        "tab\tnew\nline",
    };
    switch (entropy_.below(8)) {
      case 0:
        pass(call, static_cast<const char*>(nullptr));
        return;
      case 1: {
        const std::string run(static_cast<std::size_t>(1000 + entropy_.below(1100)),
                              entropy_.oneIn(2) ? 'L' : '\xe9');
        pass(call, run.c_str());
        return;
      }
      case 2: {
        std::string random;
        const std::uint64_t size = entropy_.below(300);
        for (std::uint64_t i = 0; i < size; ++i) {
          random += static_cast<char>(1 + entropy_.below(255));
        }
        pass(call, random.c_str());
        return;
      }
      default:
        pass(call, entropy_.pick(kTexts));
        return;
    }
  }

  void wideString(Case& call) {
    switch (entropy_.below(6)) {
      case 0:
        pass(call, static_cast<const wchar_t*>(nullptr));
        return;
      case 1:
        pass(call, L"wide");
        return;
      case 2:
        pass(call, L"");
        return;
      case 3:
        // Beyond what the C locale encodes: vsnprintf fails there.
        pass(call, entropy_.oneIn(2) ? L"caf\u00e9" : L"\u20ac");
        return;
      case 4: {
        const std::wstring run(static_cast<std::size_t>(1 + entropy_.below(2000)), L'w');
        pass(call, run.c_str());
        return;
      }
      default: {
        std::wstring random;
        const std::uint64_t size = entropy_.below(40);
        for (std::uint64_t i = 0; i < size; ++i) {
          random += static_cast<wchar_t>(1 + entropy_.below(entropy_.oneIn(4) ? 0x2FF : 0x7F));
        }
        pass(call, random.c_str());
        return;
      }
    }
  }

  double real() {
    // clang-format off
    static const double kReals[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1.005, 2.675, 0.05, 0.15, 9.5,
        99.5, 999.5, 999999.5, 0.1, 1.0 / 3, 1e-5, 1e-4, 9.9999e-5, 123456789.0, 1e6, 999999.0,
        1e15, 1e16, 1e17, 1e21, 1e22, 1e23, 9007199254740992.0, 9007199254740993.0,
        18446744073709551616.0, DBL_MIN, DBL_MAX, DBL_EPSILON, 4.9406564584124654e-324,
        2.2250738585072009e-308, 1e-300, 1e308, 0.9999995, 9.9999995, 0.00000095,
        std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    // clang-format on
    switch (entropy_.below(8)) {
      case 0: {
        // Random bits: every class of double, NaN payloads too.
        const std::uint64_t bits = entropy_.bits(64);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      case 1: {
        // A dyadic fraction: exact ties for the precisions around its bits.
        const auto numerator = static_cast<double>(entropy_.below(1U << 20));
        return std::ldexp(numerator, -static_cast<int>(entropy_.below(24)));
      }
      case 2: {
        // A short decimal, as people write them, rounded to the nearest double.
        char text[48];
        std::snprintf(text, sizeof text, "%llu.%llue%d",
                      static_cast<unsigned long long>(entropy_.below(1000000)),
                      static_cast<unsigned long long>(entropy_.below(1000)),
                      static_cast<int>(entropy_.below(80)) - 40);
        return std::strtod(text, nullptr);
      }
      default: {
        // Negated too: -0.0, -NaN and -inf among them.
        const double value = entropy_.pick(kReals);
        return entropy_.oneIn(4) ? -value : value;
      }
    }
  }

  long double longReal() {
    // clang-format off
    static const long double kLongReals[] = {
        0.0L, -0.0L, 1.0L, 0.5L, 2.5L, 1.005L, 0.125L, 1e-5L, 123456789.0L,
        static_cast<long double>(DBL_MAX) * 16, LDBL_MIN, LDBL_MAX, LDBL_EPSILON, LDBL_TRUE_MIN,
        std::numeric_limits<long double>::infinity(), -std::numeric_limits<long double>::infinity(),
        std::numeric_limits<long double>::quiet_NaN(),
        -std::numeric_limits<long double>::quiet_NaN()};
    // clang-format on
    switch (entropy_.below(4)) {
      case 0: {
#if LDBL_MANT_DIG == 64
        // x87's format: sign and exponent, then the mantissa with its explicit integer bit set
        // for every exponent but zero (the encodings an arithmetic can make).
        const auto exponent = static_cast<std::uint16_t>(entropy_.bits(16));
        std::uint64_t mantissa = entropy_.bits(64);
        if ((exponent & 0x7FFF) != 0) {
          mantissa |= 1ULL << 63;
        } else {
          mantissa &= ~(1ULL << 63);
        }
        unsigned char bytes[sizeof(long double)] = {};
        std::memcpy(bytes, &mantissa, sizeof mantissa);
        std::memcpy(bytes + sizeof mantissa, &exponent, sizeof exponent);
        long double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
#else
        return static_cast<long double>(real()) * 3;
#endif
      }
      case 1:
        return static_cast<long double>(real());
      default:
        return entropy_.pick(kLongReals);
    }
  }

  Entropy& entropy_;
};

// What one side wrote: its result and, where that is not -1, the bytes up to its NUL.
struct Outcome {
  int result = 0;
  std::string bytes;
  bool terminated = true;        // a NUL right after the bytes
  bool wroteBeyondSize = false;  // a byte past `size` changed
};

// Runs both sides of a case into buffers with guard bytes behind `size`.
class Checker {
 public:
  Outcome expected(const Case& call) {
    char* const buffer = prepare(call.size);
    const int result = referenceCall(buffer, call.size, call, 0);
    return outcome(buffer, call.size, result);
  }

  Outcome actual(const Case& call) {
    char* const buffer = prepare(call.size);
    const int result = formatTyped(buffer, call.size, call.format.c_str(), call.arguments.data(),
                                   call.arguments.size());
    return outcome(buffer, call.size, result);
  }

  // Whether formatTyped gave vsnprintf's result and bytes; the two outcomes in `report`
  // otherwise.
  bool same(const Case& call, std::string* report = nullptr) {
    const Outcome want = expected(call);
    const Outcome got = actual(call);
    const bool equal = !got.wroteBeyondSize && want.result == got.result &&
                       (want.result < 0 || (want.bytes == got.bytes && got.terminated));
    if (!equal && report != nullptr) *report = describe(call, want, got);
    return equal;
  }

  static std::string describe(const Case& call, const Outcome& want, const Outcome& got) {
    std::string out = "format " + shortened(call.format, 240) + ", buffer of " +
                      std::to_string(call.size) + " bytes\n";
    for (std::size_t i = 0; i < call.described.size(); ++i) {
      out += "  argument " + std::to_string(i + 1) + ": " + call.described[i] + "\n";
    }
    out +=
        "  vsnprintf:   " + std::to_string(want.result) + " " + shortened(want.bytes, 240) + "\n";
    out += "  formatTyped: " + std::to_string(got.result) + " " + shortened(got.bytes, 240);
    if (!got.terminated) out += " (no NUL after it)";
    if (got.wroteBeyondSize) out += " (wrote past the buffer's size)";
    return out + "\n";
  }

 private:
  static constexpr std::size_t kGuard = 32;
  static constexpr char kFill = '\x5a';

  char* prepare(std::size_t size) {
    buffer_.assign(size + kGuard, kFill);
    return buffer_.data();
  }

  Outcome outcome(const char* buffer, std::size_t size, int result) const {
    Outcome out;
    out.result = result;
    for (std::size_t i = size; i < size + kGuard; ++i) {
      if (buffer[i] != kFill) out.wroteBeyondSize = true;
    }
    if (result >= 0) {
      const std::size_t kept =
          static_cast<std::size_t>(result) < size ? static_cast<std::size_t>(result) : size - 1;
      out.bytes.assign(buffer, kept);
      out.terminated = buffer[kept] == '\0';
    }
    return out;
  }

  std::vector<char> buffer_;
};

}  // namespace orvix::test

#endif  // ORVIX_TESTS_SUPPORT_FORMAT_DIFFERENTIAL_H_
