// Compiled, not run: the formats a statement takes are exactly those made of string literals.
// ORVIX_MATCHED gives the control, every way of spelling such a format; ORVIX_CASE_<name> picks
// one statement whose format is an expression of another kind, which must fail with the
// header's own message whatever the warning flags. The control is for C++14 and later; C++11
// looks only at how the format starts, and takes the part before ORVIX_STARTS_ONLY (the cases it
// also refuses are marked so in tests/CMakeLists.txt). The u8 literals are left out from C++20
// on, where they are no longer char: there the case u8_from_cxx20 must fail.
#include <orvix/Logger.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#define ORVIX_TEST_FORMAT "count %d"
#define ORVIX_TEST_PARENTHESISED_FORMAT ("count %d")
#define ORVIX_TEST_CONDITIONAL_FORMAT(flag) (flag ? "yes %d" : "no %d")

namespace settings {
extern bool verbose;
}
const char* operator""_translated(const char* text, std::size_t length);

void formats(bool flag, int value, const char* text, int offset, const char* Rtext,
             const char* u8text, const char* u8Rtext, const char* chosen) {
#if defined(ORVIX_MATCHED)
  ORVIX_INFO("count %d", value);
  ORVIX_INFO(ORVIX_TEST_FORMAT, value);
  ORVIX_INFO(
      "count "
      "%d",
      value);
  ORVIX_INFO(
      "count "
      "%d",
      value);
  ORVIX_INFO("count %" PRId64, std::int64_t{value});
  ORVIX_INFO(R"(C:\count %d)", value);
  ORVIX_INFO(R"delimiter(quote )" %d)delimiter", value);
  ORVIX_INFO(
      "count"
      R"( %d)",
      value);
  ORVIX_INFO("%s", Rtext);
  ORVIX_INFO(R"(query "a?b" took %d ms)", value);
  ORVIX_INFO(R"x(path "C:\a" ? "(b)" : "c" %d)x", value);
#  if __cplusplus < 202002L
  ORVIX_INFO(u8"count %d", value);
  ORVIX_INFO(u8R"(count %d)", value);
  ORVIX_INFO(u8R"x(count )" %d)x", value);
#  endif
  static_cast<void>(flag);
  static_cast<void>(text);
  static_cast<void>(offset);
  static_cast<void>(u8text);
  static_cast<void>(u8Rtext);
  static_cast<void>(chosen);
#  if !defined(ORVIX_STARTS_ONLY)
  ORVIX_INFO(("count %d"), value);
  ORVIX_INFO((("count %d")), value);
  ORVIX_INFO(ORVIX_TEST_PARENTHESISED_FORMAT, value);
  ORVIX_INFO(ORVIX_TEST_CONDITIONAL_FORMAT(flag), value);
  ORVIX_INFO(flag ? "yes %d" : "no %d", value);
  ORVIX_INFO((flag ? "yes %d" : "no %d"), value);
  ORVIX_INFO(flag ? ("yes %d")
                  : "no "
                    "%d",
             value);
  ORVIX_INFO(flag ? value > 1 ? "big %d" : "small %d" : "none %d", value);
  ORVIX_INFO(flag ? "yes %d" : value > 1 ? "big %d" : "small %d", value);
  ORVIX_INFO((flag) ? "yes %d" : "no %d", value);
  ORVIX_INFO(value == 1 ? "one %d" : "other %d", value);
  ORVIX_INFO(value <= 1 || value >= 9 || value != 5 ? "edge %d" : "middle %d", value);
  ORVIX_INFO(settings::verbose ? "verbose %d" : "quiet %d", value);
  ORVIX_INFO(flag ? std::true_type::value ? "yes %d" : "no %d" : "off %d", value);
  ORVIX_INFO(flag ? ::settings::verbose ? "verbose %d" : "quiet %d" : "off %d", value);
  ORVIX_INFO(flag ? R"(yes "?" %d)" : R"(no ":" %d)", value);
  ORVIX_INFO(std::strchr("a?b:c", '?') != nullptr ? "found %d" : "none %d", value);
  ORVIX_INFO(
      [&] {
        int copy = value;
        copy += 1;
        return copy == 2;
      }()
          ? "two %d"
          : "other %d",
      value);
  ORVIX_INFO(Rtext[0] == 'n' ? "n %d" : "other %d", value);
#  endif
#elif defined(ORVIX_CASE_variable)
  ORVIX_INFO(text, value);
#elif defined(ORVIX_CASE_R_without_quote)
  ORVIX_INFO(Rtext, value);
#elif defined(ORVIX_CASE_u8_from_cxx20)
  ORVIX_INFO(u8"count %d", value);
#elif defined(ORVIX_CASE_u8_without_quote)
  ORVIX_INFO(u8text, value);
#elif defined(ORVIX_CASE_u8R_without_quote)
  ORVIX_INFO(u8Rtext, value);
#elif defined(ORVIX_CASE_literal_plus_offset)
  ORVIX_INFO("xx %d" + offset, value);
#elif defined(ORVIX_CASE_parenthesised_plus_offset)
  ORVIX_INFO(("xx %d") + offset, value);
#elif defined(ORVIX_CASE_indexed_literal_condition)
  ORVIX_INFO("a"[0] ? text : "b");
#elif defined(ORVIX_CASE_variable_in_first_branch)
  ORVIX_INFO(flag ? text : "b %d", value);
#elif defined(ORVIX_CASE_variable_in_second_branch)
  ORVIX_INFO(flag ? "a %d" : text, value);
#elif defined(ORVIX_CASE_variable_in_nested_branch)
  ORVIX_INFO(flag ? "a %d" : value > 1 ? text : "b %d", value);
#elif defined(ORVIX_CASE_assigned_conditional)
  ORVIX_INFO(chosen = flag ? "a %d" : "b %d", value);
#elif defined(ORVIX_CASE_compound_assigned_conditional)
  ORVIX_INFO(chosen += flag ? 1 : 0, value);
#elif defined(ORVIX_CASE_user_defined_literal)
  ORVIX_INFO("count %d"_translated, value);
#elif defined(ORVIX_CASE_wide_literal)
  ORVIX_INFO(L"count %d", value);
#elif defined(ORVIX_CASE_call)
  ORVIX_INFO(std::string("count %d").c_str(), value);
#elif defined(ORVIX_CASE_lambda)
  ORVIX_INFO([] { return "count %d"; }(), value);
#elif defined(ORVIX_CASE_comma)
  ORVIX_INFO((text, "count %d"), value);
#endif
}
