// The one place where the library reaches into fmt's `detail` namespace, which fmt reshapes
// between major versions. The typed formatting needs two things fmt keeps there: a fixed buffer
// over the caller's bytes that keeps counting what no longer fits (what vsnprintf returns), and
// fmt's writer of one value with specs already made, without a format string to parse. Through
// the public API (format_to_n with a format string spelled at run time for each conversion) a
// "%.3f" costs a parse per conversion, which the cost goals do not allow (docs/performance.md).
//
// Each supported major version of fmt has its own branch below; any other stops the build here,
// so that a new release breaks this file, and only it, loudly.
#ifndef ORVIX_SRC_FMT_ADAPTER_H_
#define ORVIX_SRC_FMT_ADAPTER_H_

#include <fmt/format.h>

#include <cstddef>

#if FMT_VERSION >= 90000 && FMT_VERSION < 100000
#  define ORVIX_FMT_MAJOR 9
#elif FMT_VERSION >= 100000 && FMT_VERSION < 110000
#  define ORVIX_FMT_MAJOR 10
#elif FMT_VERSION >= 110000 && FMT_VERSION < 120000
#  define ORVIX_FMT_MAJOR 11
#else
#  error "OrvixBase supports fmt 9, 10 and 11: check src/FmtAdapter.h against this fmt's detail namespace and add its major version"
#endif

namespace orvix::fmtadapter {

// How a value is written: printf's conversions as fmt presents them.
enum class Type {
  none,  // fmt's default for the value
  dec,
  oct,
  hexLower,
  hexUpper,
  chr,
  string,
  pointer,
  expLower,
  expUpper,
  fixedLower,
  fixedUpper,
  generalLower,
  generalUpper,
};

enum class Align { left, right, numeric };  // numeric: zeros after the sign and prefix
enum class Sign { none, plus, space };

// What one conversion asks of fmt, in the library's terms.
struct FmtSpec {
  Type type;
  int width;
  int precision;  // -1: none
  Align align;
  Sign sign;
  bool alternate;
};

// fmt's fixed buffer over `size` bytes at `at`: appends what fits, counts all.
class Output {
 public:
  Output(char* at, std::size_t size) : buffer_(at, size) {}

  void append(const char* begin, const char* end) { buffer_.append(begin, end); }
  void push_back(char c) { buffer_.push_back(c); }
  const char* data() const { return buffer_.data(); }
  std::size_t size() const { return buffer_.size(); }
  std::size_t capacity() const { return buffer_.capacity(); }
  // All that was appended, kept or not.
  std::size_t total() const { return buffer_.count(); }
  // Takes the bytes up to `size`, written straight into data() beyond size(), as appended.
  void grow(std::size_t size) { buffer_.try_resize(size); }
  // NOLINTNEXTLINE(modernize-return-braced-init-list): the constructor is explicit
  fmt::appender appender() { return fmt::appender(buffer_); }

 private:
  fmt::detail::iterator_buffer<char*, char, fmt::detail::fixed_buffer_traits> buffer_;
};

// What fmt writes for "{}" of `value`.
template <typename Value>
inline void write(Output& out, Value value) {
  fmt::detail::write<char>(out.appender(), value);
}

#if ORVIX_FMT_MAJOR == 9 || ORVIX_FMT_MAJOR == 10
#  if ORVIX_FMT_MAJOR == 10
using Specs = fmt::format_specs<char>;
#  else
using Specs = fmt::basic_format_specs<char>;
#  endif

constexpr fmt::presentation_type presentationOf(Type type) noexcept {
  using P = fmt::presentation_type;
  switch (type) {
    case Type::dec:
      return P::dec;
    case Type::oct:
      return P::oct;
    case Type::hexLower:
      return P::hex_lower;
    case Type::hexUpper:
      return P::hex_upper;
    case Type::chr:
      return P::chr;
    case Type::string:
      return P::string;
    case Type::pointer:
      return P::pointer;
    case Type::expLower:
      return P::exp_lower;
    case Type::expUpper:
      return P::exp_upper;
    case Type::fixedLower:
      return P::fixed_lower;
    case Type::fixedUpper:
      return P::fixed_upper;
    case Type::generalLower:
      return P::general_lower;
    case Type::generalUpper:
      return P::general_upper;
    case Type::none:
      break;
  }
  return P::none;
}

inline Specs specsOf(const FmtSpec& fmtSpec) noexcept {
  Specs specs;
  specs.type = presentationOf(fmtSpec.type);
  specs.width = fmtSpec.width;
  specs.precision = fmtSpec.precision;
  specs.alt = fmtSpec.alternate;
  switch (fmtSpec.align) {
    case Align::left:
      specs.align = fmt::align::left;
      break;
    case Align::right:
      specs.align = fmt::align::right;
      break;
    case Align::numeric:
      specs.align = fmt::align::numeric;
      specs.fill[0] = '0';
      break;
  }
  if (fmtSpec.sign == Sign::plus) {
    specs.sign = fmt::sign::plus;
  } else if (fmtSpec.sign == Sign::space) {
    specs.sign = fmt::sign::space;
  }
  return specs;
}
#elif ORVIX_FMT_MAJOR == 11
using Specs = fmt::format_specs;

inline Specs specsOf(const FmtSpec& fmtSpec) noexcept {
  using P = fmt::presentation_type;
  Specs specs;
  P type = P::none;
  bool upper = false;
  switch (fmtSpec.type) {
    case Type::dec:
      type = P::dec;
      break;
    case Type::oct:
      type = P::oct;
      break;
    case Type::hexUpper:
      upper = true;
      type = P::hex;
      break;
    case Type::hexLower:
      type = P::hex;
      break;
    case Type::chr:
      type = P::chr;
      break;
    case Type::string:
      type = P::string;
      break;
    case Type::pointer:
      type = P::pointer;
      break;
    case Type::expUpper:
      upper = true;
      type = P::exp;
      break;
    case Type::expLower:
      type = P::exp;
      break;
    case Type::fixedUpper:
      upper = true;
      type = P::fixed;
      break;
    case Type::fixedLower:
      type = P::fixed;
      break;
    case Type::generalUpper:
      upper = true;
      type = P::general;
      break;
    case Type::generalLower:
      type = P::general;
      break;
    case Type::none:
      break;
  }
  specs.set_type(type);
  if (upper) specs.set_upper();
  specs.width = fmtSpec.width;
  specs.precision = fmtSpec.precision;
  if (fmtSpec.alternate) specs.set_alt();
  switch (fmtSpec.align) {
    case Align::left:
      specs.set_align(fmt::align::left);
      break;
    case Align::right:
      specs.set_align(fmt::align::right);
      break;
    case Align::numeric:
      specs.set_align(fmt::align::numeric);
      specs.set_fill('0');
      break;
  }
  if (fmtSpec.sign == Sign::plus) {
    specs.set_sign(fmt::sign::plus);
  } else if (fmtSpec.sign == Sign::space) {
    specs.set_sign(fmt::sign::space);
  }
  return specs;
}
#endif

// What fmt writes for `value` with the specs of `fmtSpec`. Throws fmt::format_error for specs
// fmt refuses.
template <typename Value>
inline void write(Output& out, Value value, const FmtSpec& fmtSpec) {
  fmt::detail::write<char>(out.appender(), value, specsOf(fmtSpec), fmt::detail::locale_ref());
}

}  // namespace orvix::fmtadapter

#endif  // ORVIX_SRC_FMT_ADAPTER_H_
