// OrvixBase: one process-wide logger for every module that loads this library.
//
// Logger::Instance() hands out the single logger; log_() writes one timestamped, level-coloured
// line per admitted message to standard output. The backend lives in the library and is only
// forward-declared here, so this header needs nothing but the standard library.
#ifndef ORVIX_LOGGER_H_
#define ORVIX_LOGGER_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

// ORVIX_API marks what the shared library exports. The build of the library defines
// ORVIX_EXPORTS; consumers get the import form on Windows.
#if defined(_WIN32) || defined(__CYGWIN__)
#  if defined(ORVIX_EXPORTS)
#    define ORVIX_API __declspec(dllexport)
#  else
#    define ORVIX_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ORVIX_API __attribute__((visibility("default")))
#else
#  define ORVIX_API
#endif

// Lets GCC and Clang check a printf-style call against its arguments. Counted from 1, with the
// implicit `this` as argument 1.
#if defined(__MINGW32__)
#  define ORVIX_PRINTF_FORMAT(fmt_index, first_arg) \
    __attribute__((format(gnu_printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#  define ORVIX_PRINTF_FORMAT(fmt_index, first_arg) \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#  define ORVIX_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// MSVC's counterpart, on the format parameter itself; its code analysis (/analyze) checks calls
// against it, the compiler alone does not.
#if defined(_MSC_VER)
#  include <sal.h>
#endif
#if defined(_Printf_format_string_)
#  define ORVIX_FORMAT_STRING _Printf_format_string_
#else
#  define ORVIX_FORMAT_STRING
#endif

// Keeps what this header defines to the module that uses it. With default visibility each module
// would export its copy, and a module loaded later binds to the copy of one loaded with
// RTLD_GLOBAL, which then stays mapped for as long as the later one is; GCC would also make a
// template's static data a unique symbol, which glibc never unloads.
#if defined(__GNUC__) && !defined(_WIN32) && !defined(__CYGWIN__)
#  define ORVIX_MODULE_LOCAL __attribute__((visibility("hidden")))
#else
#  define ORVIX_MODULE_LOCAL
#endif

namespace orvix {

// Severity of a message. Any value of the underlying type may be passed: 0 to 5 are the levels
// below. Values above 5 are treated as Info: written at info, and dropped wherever info is.
// Negative values are below every level that can be set: they are never written.
enum class LogLevelType : std::int32_t {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
  Critical = 5,
};

namespace detail {

// One argument of a statement as the statement hands it to the library, from C++14 on, where
// its format check has matched each argument with its conversion: an integer of any type as its
// value converted to unsigned long long (the conversion reads the bits of its own type), a
// floating-point value as a double, a long double by its address (it lives until the call
// returns), a pointer of any type as a const void*.
union Argument {
  unsigned long long integer;
  double real;
  const long double* longReal;
  const void* pointer;
};

}  // namespace detail

#if defined(_MSC_VER)
// C4251 asks that the standard types of the private members (std::unique_ptr, std::atomic) be
// exported too, and /WX would make it an error in every consumer. A consumer never touches impl_
// or level_, threshold_ is exported itself, and a C++ class crosses between a DLL and its consumer
// only when both use the same compiler and standard library, whose headers define those types
// whole on either side.
#  pragma warning(push)
#  pragma warning(disable : 4251)
#endif

// The process-wide logger. All members are safe to call from any number of threads at once.
class ORVIX_API Logger {
 public:
  // Returns the single logger, building it on first use. Concurrent first calls wait for that
  // construction and get the same object. If the construction throws (for example because
  // another module already registered a spdlog logger named "my_logger"), the exception leaves
  // here and the next call tries again.
  //
  // Defined in the library, not inline, so that every module (also a plugin built with hidden
  // visibility and loaded with RTLD_LOCAL) reaches the one object. Do not call it once static
  // destruction of the process or of this library has begun.
  static Logger& Instance();

  ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The last level given to setLogLevel, unmapped (also when it lies outside 0 to 5); Info on a
  // fresh logger. One relaxed atomic load.
  LogLevelType getLogLevel();

  // Sets the level. Trace, Debug, Warn, Error and Critical take effect as themselves; Info and
  // every value outside 0 to 5 take effect as Info. getLogLevel() then reports `level` unchanged.
  void setLogLevel(LogLevelType level);

  // Whether a call at `level` would be written now: the test log_ starts with, inline, so that
  // a caller can skip building the arguments of a call that would be dropped. Values above 5
  // compare as Info; negative values never pass. False once the process has begun to destroy
  // the logger. Needs no Instance() call: before the logger is built it answers for Info.
  // One relaxed atomic load and a comparison (two for a level above 5 that passes the first);
  // safe from any thread.
  ORVIX_MODULE_LOCAL static bool shouldLog(LogLevelType level) noexcept {
    // Levels above 5 compare as Info. Written so that they cost a second comparison only when
    // they pass the first: one instruction less than mapping the level before comparing.
    const LogLevelType threshold = threshold_.load(std::memory_order_relaxed);
    return level >= threshold &&
           (level <= LogLevelType::Critical || threshold <= LogLevelType::Info);
  }

  // Formats `fmt` and its arguments as printf does and writes one line at `level`:
  //   [HH:MM:SS.mmm] [level name] message
  // Trace and debug messages are prefixed with "[file name]:[line]:", where the file name is the
  // last component of `file` (after the last '/' or '\\'). Messages are cut to 1023 bytes, less
  // what the cut left of a UTF-8 character (at most 3 bytes).
  // A call that shouldLog(level) refuses returns at once, with nothing formatted. `file` and
  // `fmt` must be non-null, NUL-terminated, and `fmt` must match its arguments.
  // Never waits for a call of its own thread: a call made while an earlier call of the same
  // thread is still inside (from a signal handler that interrupted it, or from an atexit handler
  // that exit() in such a handler runs) is dropped, counted, and returns at once; that much is
  // async-signal-safe. Safe from any thread.
  void log_(LogLevelType level, const char* file, int line, ORVIX_FORMAT_STRING const char* fmt,
            ...) ORVIX_PRINTF_FORMAT(5, 6);

  // The entry of ORVIX_LOG and the named statements at C++11, not for direct use: log_ for a
  // call whose level the statement has just tested with shouldLog where it stands, so that the
  // test is not made twice. spdlog's own level still applies, as for log_. Once the logger is
  // being destroyed it writes nothing.
  void logAdmitted_(LogLevelType level, const char* file, int line,
                    ORVIX_FORMAT_STRING const char* fmt, ...) ORVIX_PRINTF_FORMAT(5, 6);

  // The entry of the rate-limited statements at C++11, not for direct use: log_ for an execution
  // that a statement has admitted and counted. It writes without testing the level again,
  // neither shouldLog nor spdlog's own level, so that a level changed after the statement's test
  // (by another thread, or by the statement's own arguments) cannot drop a line that the count
  // has already promised. Once the logger is being destroyed it writes nothing. Negative levels
  // are never written.
  void logCounted_(LogLevelType level, const char* file, int line,
                   ORVIX_FORMAT_STRING const char* fmt, ...) ORVIX_PRINTF_FORMAT(5, 6);

  // logAdmitted_ and logCounted_ as the statements call them from C++14 on, not for direct use:
  // the `count` arguments at `arguments`, which the statement's format check has matched with
  // the conversions of `fmt`, typed instead of in a variable-argument list. The line is the one
  // the variadic entry writes; the library formats the values with fmt where fmt gives printf's
  // bytes, and with the C library's snprintf of the one conversion elsewhere.
  void logAdmittedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                         const detail::Argument* arguments, std::size_t count);
  void logCountedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                        const detail::Argument* arguments, std::size_t count);

 private:
  Logger();

  class Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<LogLevelType> level_;

  // The admission threshold: the mapped level of the last setLogLevel (Info until then), raised
  // above every level once the logger is being destroyed. Static and exported, so that every
  // module reads the one value inline, also before the logger exists; constant-initialised and
  // trivially destructible, so that threads still logging at exit can read it to the end.
  static std::atomic<LogLevelType> threshold_;
};

#if defined(_MSC_VER)
#  pragma warning(pop)
#endif

}  // namespace orvix

// Logging statements
//
// ORVIX_TRACE(fmt, ...) to ORVIX_CRITICAL(fmt, ...), and ORVIX_LOG(level, fmt, ...) for a level
// known only at run time, are each one statement (safe as the body of an unbraced if/else) that
// captures the caller's __FILE__ and __LINE__. The statement evaluates its level once and tests
// Logger::shouldLog inline, where it stands; only when that admits the level does it evaluate
// the arguments, each exactly once, and call the logger (Logger::logAdmittedTyped_, log_ without
// the test it has just made; the rate-limited ones Logger::logCountedTyped_; at C++11 their
// variadic counterparts). A dropped statement costs
// one load and one branch: no argument is evaluated, no call is made, and it builds no logger.
// GCC and Clang check the format against its arguments in every statement, also in one that
// the floor below removes. The format must be a string literal (or a macro that expands to one):
// ORVIX_INFO(text) does not compile, ORVIX_INFO("%s", text) does; log_ takes formats built at
// run time. Statements may stand in one another's arguments.
//
// ORVIX_ACTIVE_LEVEL, 0 to 6 (default 0), removes statements below it at compile time; 6 removes
// every statement. Define it before including this header, for a whole target with
//   target_compile_definitions(app PRIVATE ORVIX_ACTIVE_LEVEL=2)
// ORVIX_TRACE to ORVIX_CRITICAL below it expand to code that is never run and that the compiler
// drops at every optimisation level. ORVIX_LOG and the rate-limited statements compare their
// level with the floor: with a constant level below it the optimiser removes them; a level
// computed at run time is evaluated and then dropped. Like the threshold, the floor takes levels
// above 5 as Info, and negative levels never pass it. log_ is not affected.
//
// Rate-limited statements, for loops. Each keeps its own lock-free count (per statement in the
// source and module, per instantiation in a template) and counts only executions whose level is
// admitted; an execution that its rate suppresses evaluates no argument. An execution that the
// rate lets through is written, also if the level changes before its write (Logger::logCounted_).
//   ORVIX_LOG_EVERY_N(level, n, fmt, ...)    the 1st, (n+1)th, (2n+1)th ... admitted execution:
//                                            ceil(k/n) lines for k, from any number of threads
//   ORVIX_LOG_FIRST_N(level, n, fmt, ...)    the first n admitted executions: min(k, n) lines
//   ORVIX_LOG_EVERY_SEC(level, seconds, fmt, ...)
//                                            the first admitted execution, then at most one per
//                                            `seconds` of the steady clock (a fraction is fine)
// n is an integer, `seconds` a number; both are evaluated once per admitted execution. n below 1,
// or `seconds` 0 or less (or not a number), writes every admitted execution. Every-N and first-N
// cost one atomic operation per admitted execution (first-N only a load once its n are written);
// every-second reads the steady clock once per admitted execution.

#if !defined(ORVIX_ACTIVE_LEVEL)
#  define ORVIX_ACTIVE_LEVEL 0
#endif
#define ORVIX_PASTE_(a, b) a##b
#define ORVIX_EXPAND_PASTE_(a, b) ORVIX_PASTE_(a, b)
#if ORVIX_ACTIVE_LEVEL < 0 || ORVIX_ACTIVE_LEVEL > 6
#  error "ORVIX_ACTIVE_LEVEL must be a number from 0 (Trace) to 6 (no statements)"
#elif ORVIX_ACTIVE_LEVEL == 0
// An identifier (ORVIX_ACTIVE_LEVEL=Debug, say) also reads as 0 in #if; pasted to a 1 it stays 0.
#  if ORVIX_EXPAND_PASTE_(ORVIX_ACTIVE_LEVEL, 1) != 1
#    error "ORVIX_ACTIVE_LEVEL must be a number from 0 (Trace) to 6 (no statements)"
#  endif
#endif

#if defined(__GNUC__)
#  define ORVIX_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#  define ORVIX_NOINLINE __declspec(noinline)
#else
#  define ORVIX_NOINLINE
#endif

// Not `namespace orvix::detail`: the header stays C++11.
namespace orvix {  // NOLINT(modernize-concat-nested-namespaces)
namespace detail {

// The logger as this module's statements reach it: Logger::Instance() for the first admitted
// statement of the module, then one load. The instance stays at one address for as long as any
// module that logs through it is loaded, so the copy cannot go stale; release and acquire order
// its use after the construction that Instance() finished. Per module (a plugin built with
// hidden visibility has its own copy), and constant-initialised, so that a statement that is
// dropped before the first Instance() builds nothing.
template <typename Unused = void>
struct ORVIX_MODULE_LOCAL StatementLogger {
  static std::atomic<Logger*> logger;

  static Logger& get() {
    Logger* const known = logger.load(std::memory_order_acquire);
    return known != nullptr ? *known : first();
  }

  // Out of line, so that each statement carries only the load and the branch.
  ORVIX_NOINLINE static Logger& first() {
    Logger& instance = Logger::Instance();
    logger.store(&instance, std::memory_order_release);
    return instance;
  }
};

template <typename Unused>
std::atomic<Logger*> StatementLogger<Unused>::logger{nullptr};

// The state of one rate-limited statement: constant-initialised, so it needs no guard.
using StatementCount = std::atomic<unsigned long long>;
using StatementDue = std::atomic<long long>;
constexpr long long kDueAtOnce = std::numeric_limits<long long>::min();

// A statement's state, one for each type of `Statement`: the statement passes a lambda of its own,
// whose type is one per statement in the source and per instantiation of a template around it,
// and the same in every translation unit that compiles one inline function. The state needs no
// name in the caller's scope then, and is hidden with these functions: a static in the caller's
// own inline function would be exported and, with GCC, unique.
template <typename Statement>
ORVIX_MODULE_LOCAL StatementCount& countOf(Statement /*statement*/) noexcept {
  static StatementCount executions{0};
  return executions;
}

template <typename Statement>
ORVIX_MODULE_LOCAL StatementDue& dueOf(Statement /*statement*/) noexcept {
  static StatementDue due{kDueAtOnce};
  return due;
}

#if defined(_MSVC_LANG)
#  define ORVIX_LANGUAGE_ _MSVC_LANG
#else
#  define ORVIX_LANGUAGE_ __cplusplus
#endif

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

// A statement's argument as the library takes it, by the kind the format check gave it. A kind
// the check refuses packs as nothing: the check's own error says what is wrong.
template <FormatArgument Kind>
using ArgumentKind = std::integral_constant<FormatArgument, Kind>;

template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<kIntArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.integer = static_cast<unsigned long long>(+value);
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<kLongArgument> /*kind*/) noexcept {
  return packedAs(value, ArgumentKind<kIntArgument>());
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value,
                                     ArgumentKind<kLongLongArgument> /*kind*/) noexcept {
  return packedAs(value, ArgumentKind<kIntArgument>());
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value,
                                     ArgumentKind<kDoubleArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.real = static_cast<double>(value);
  return packed;
}
ORVIX_MODULE_LOCAL inline Argument packedAs(const long double& value,
                                            ArgumentKind<kLongDoubleArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.longReal = &value;
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T* value, std::true_type /*pointer*/) noexcept {
  Argument packed{};
  // printf takes a pointer to volatile as it takes any other: only its value is read.
  packed.pointer = const_cast<const void*>(  // NOLINT(cppcoreguidelines-pro-type-const-cast)
      static_cast<const volatile void*>(value));
  return packed;
}
ORVIX_MODULE_LOCAL inline Argument packedAs(std::nullptr_t /*value*/,
                                            std::true_type /*pointer*/) noexcept {
  Argument packed{};
  packed.pointer = nullptr;
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& /*value*/, std::false_type /*pointer*/) noexcept {
  return Argument{};
}
template <typename T, FormatArgument Kind>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<Kind> /*kind*/) noexcept {
  return packedAs(value, std::integral_constant<bool, Kind == kCharPointerArgument ||
                                                          Kind == kWidePointerArgument ||
                                                          Kind == kObjectPointerArgument ||
                                                          Kind == kNullPointerArgument>());
}

template <typename T>
ORVIX_MODULE_LOCAL Argument packed(const T& value) noexcept {
  return packedAs(value, ArgumentKind<formatArgument<T>()>());
}

// The call of a statement whose level is admitted: its arguments packed on the stack, each
// evaluated once where the statement stands, and `Entry` called with them. The arguments come
// by value, so that an array is the pointer printf would take and a long double lives until
// the call returns.
using TypedEntry = void (Logger::*)(LogLevelType, const char*, int, const char*, const Argument*,
                                    std::size_t);

template <TypedEntry Entry, typename... Arguments>
ORVIX_MODULE_LOCAL void logTyped(Logger& logger, LogLevelType level, const char* file, int line,
                                 const char* format, Arguments... arguments) {
  const Argument packedArguments[] = {packed(arguments)...};
  (logger.*Entry)(level, file, line, format, packedArguments, sizeof...(Arguments));
}

template <TypedEntry Entry>
ORVIX_MODULE_LOCAL void logTyped(Logger& logger, LogLevelType level, const char* file, int line,
                                 const char* format) {
  (logger.*Entry)(level, file, line, format, nullptr, 0);
}
#endif

// A statement's level as the floor sees it: above 5 counts as Info, as in shouldLog.
ORVIX_MODULE_LOCAL constexpr std::int32_t floorValue(LogLevelType level) noexcept {
  return static_cast<std::int32_t>(level) > static_cast<std::int32_t>(LogLevelType::Critical)
             ? static_cast<std::int32_t>(LogLevelType::Info)
             : static_cast<std::int32_t>(level);
}

template <typename Count>
ORVIX_MODULE_LOCAL constexpr bool checkCount(Count /*n*/) noexcept {
  static_assert(std::is_integral<Count>::value,
                "the count of a rate-limited statement is an integer");
  return true;
}

template <typename Seconds>
ORVIX_MODULE_LOCAL constexpr bool checkSeconds(Seconds /*seconds*/) noexcept {
  static_assert(std::is_arithmetic<Seconds>::value,
                "ORVIX_LOG_EVERY_SEC takes a number of seconds");
  return true;
}

// The rate helpers are templates over the type of the state (StatementCount, StatementDue), so
// that the tests can step threads through them in a chosen order.

// Each admitted execution takes the next number; those that are multiples of n write. For a
// constant n the compiler turns the remainder into a multiplication.
template <typename Counter, typename Count>
ORVIX_MODULE_LOCAL bool everyN(Counter& executions, Count n) noexcept {
  static_cast<void>(checkCount(n));
  if (n < 1) return true;
  return executions.fetch_add(1, std::memory_order_relaxed) % static_cast<unsigned long long>(n) ==
         0;
}

// The load first: once n executions have been let through, the rest only read the count, so
// that threads stop writing its cache line and the count cannot wrap.
template <typename Counter, typename Count>
ORVIX_MODULE_LOCAL bool firstN(Counter& executions, Count n) noexcept {
  static_cast<void>(checkCount(n));
  if (n < 1) return true;
  const auto limit = static_cast<unsigned long long>(n);
  return executions.load(std::memory_order_relaxed) < limit &&
         executions.fetch_add(1, std::memory_order_relaxed) < limit;
}

// `due` is the steady-clock time, in nanoseconds, from which the next execution may write. Of
// the executions that find it due, the one whose compare-exchange moves it on writes; the others
// see it moved and do not, so that no two writes are closer than the period.
template <typename Due>
ORVIX_MODULE_LOCAL bool periodDue(Due& due, double seconds) noexcept {
  if (!(seconds > 0)) return true;
  // Converted, not cast: the count is a long on some targets and a long long on others, where
  // a cast would be a useless one.
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  long long expected = due.load(std::memory_order_relaxed);
  if (now < expected) return false;
  // At most 2^62 ns (146 years), so that now + step cannot overflow; at least 1 ns.
  const double nanoseconds = seconds * 1e9;
  const long long step = nanoseconds < 4.6e18 ? static_cast<long long>(nanoseconds) : (1LL << 62);
  return due.compare_exchange_strong(expected, now + (step > 0 ? step : 1),
                                     std::memory_order_relaxed);
}

template <typename Due, typename Seconds>
ORVIX_MODULE_LOCAL bool everyPeriod(Due& due, Seconds seconds) noexcept {
  static_cast<void>(checkSeconds(seconds));
  return periodDue(due, static_cast<double>(seconds));
}

}  // namespace detail
}  // namespace orvix

// Whether a statement at `level` (a LogLevelType lvalue) is written: the floor, then the
// threshold. With no floor the first test is left out.
#if ORVIX_ACTIVE_LEVEL == 0
#  define ORVIX_ADMITS_(level) ::orvix::Logger::shouldLog(level)
#else
#  define ORVIX_ADMITS_(level) \
    (::orvix::detail::floorValue(level) >= ORVIX_ACTIVE_LEVEL && ::orvix::Logger::shouldLog(level))
#endif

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

// The call of an admitted statement: from C++14 on, where the check has matched the arguments
// with the conversions, the entry (logAdmitted, logCounted) that takes them typed, with the
// variadic entry in code that never runs, so that the compilers' format warnings still see
// the call; at C++11 the variadic entry itself.
#if ORVIX_LANGUAGE_ >= 201402L
#  define ORVIX_CALL_(entry, level, ...)                                                       \
    do {                                                                                      \
      if (false) ::orvix::Logger::Instance().ORVIX_PASTE_(entry, _)(level, __FILE__, __LINE__, \
                                                                   __VA_ARGS__);              \
      ::orvix::detail::logTyped<&::orvix::Logger::ORVIX_PASTE_(entry, Typed_)>(                \
          ::orvix::detail::StatementLogger<>::get(), level, __FILE__, __LINE__, __VA_ARGS__);  \
    } while (false)
#else
#  define ORVIX_CALL_(entry, level, ...)                                                    \
    ::orvix::detail::StatementLogger<>::get().ORVIX_PASTE_(entry, _)(level, __FILE__, __LINE__, \
                                                                     __VA_ARGS__)
#endif

// A live statement: the level once, the tests, then the call of the logger's `entry` with the
// arguments. `rate` is evaluated only for admitted executions. The level's variable is named anew
// in each statement (from __COUNTER__), so that a statement in the arguments of another shadows
// nothing, and so is the format's class. Only these are numbered: the variable's name never
// reaches the object file, nor does the class, which only code that is never emitted uses, so
// translation units that number their statements differently still agree on an inline function.
#define ORVIX_STATEMENT_(level, rate, entry, ...)                                            \
  ORVIX_STATEMENT_AS_(ORVIX_EXPAND_PASTE_(orvix_statement_level_, __COUNTER__), level, rate, \
                      entry, __VA_ARGS__)
#define ORVIX_STATEMENT_AS_(name, level, rate, entry, ...)                                      \
  do {                                                                                          \
    ORVIX_LITERAL_FORMAT_(__VA_ARGS__);                                                         \
    ORVIX_DECLARE_FORMAT_(ORVIX_PASTE_(name, _format), __VA_ARGS__);                            \
    if (false) ORVIX_CHECK_ARGUMENTS_(ORVIX_PASTE_(name, _format), __VA_ARGS__);                \
    const ::orvix::LogLevelType name = (level);                                                 \
    if (ORVIX_ADMITS_(name)) {                                                                  \
      if (rate) ORVIX_CALL_(entry, name, __VA_ARGS__);                                         \
    }                                                                                           \
  } while (false)

// A removed statement: never run, so the compiler emits nothing for it, yet it still checks the
// call, its format and `check` (the rate's argument) as the live statement would.
#define ORVIX_REMOVED_(level, check, ...)                                                  \
  ORVIX_REMOVED_AS_(ORVIX_EXPAND_PASTE_(orvix_removed_format_, __COUNTER__), level, check, \
                    __VA_ARGS__)
#define ORVIX_REMOVED_AS_(format, level, check, ...)                              \
  do {                                                                            \
    ORVIX_LITERAL_FORMAT_(__VA_ARGS__);                                           \
    ORVIX_DECLARE_FORMAT_(format, __VA_ARGS__);                                   \
    if (false) {                                                                  \
      static_cast<void>(check);                                                   \
      ORVIX_CHECK_ARGUMENTS_(format, __VA_ARGS__);                                \
      ::orvix::Logger::Instance().log_((level), __FILE__, __LINE__, __VA_ARGS__); \
    }                                                                             \
  } while (false)

#if ORVIX_ACTIVE_LEVEL < 6
#  define ORVIX_LOG(level, ...) ORVIX_STATEMENT_(level, true, logAdmitted, __VA_ARGS__)
#  define ORVIX_LOG_EVERY_N(level, n, ...)                                                 \
    ORVIX_STATEMENT_(level, ::orvix::detail::everyN(::orvix::detail::countOf([] {}), (n)), \
                     logCounted, __VA_ARGS__)
#  define ORVIX_LOG_FIRST_N(level, n, ...)                                                 \
    ORVIX_STATEMENT_(level, ::orvix::detail::firstN(::orvix::detail::countOf([] {}), (n)), \
                     logCounted, __VA_ARGS__)
#  define ORVIX_LOG_EVERY_SEC(level, seconds, ...)                                           \
    ORVIX_STATEMENT_(level,                                                                  \
                     ::orvix::detail::everyPeriod(::orvix::detail::dueOf([] {}), (seconds)), \
                     logCounted, __VA_ARGS__)
#else
#  define ORVIX_LOG(level, ...) ORVIX_REMOVED_(level, 0, __VA_ARGS__)
#  define ORVIX_LOG_EVERY_N(level, n, ...) \
    ORVIX_REMOVED_(level, ::orvix::detail::checkCount(n), __VA_ARGS__)
#  define ORVIX_LOG_FIRST_N(level, n, ...) \
    ORVIX_REMOVED_(level, ::orvix::detail::checkCount(n), __VA_ARGS__)
#  define ORVIX_LOG_EVERY_SEC(level, seconds, ...) \
    ORVIX_REMOVED_(level, ::orvix::detail::checkSeconds(seconds), __VA_ARGS__)
#endif

// The named levels, removed by the preprocessor when below the floor.
#if ORVIX_ACTIVE_LEVEL <= 0
#  define ORVIX_TRACE(...) ORVIX_LOG(::orvix::LogLevelType::Trace, __VA_ARGS__)
#else
#  define ORVIX_TRACE(...) ORVIX_REMOVED_(::orvix::LogLevelType::Trace, 0, __VA_ARGS__)
#endif
#if ORVIX_ACTIVE_LEVEL <= 1
#  define ORVIX_DEBUG(...) ORVIX_LOG(::orvix::LogLevelType::Debug, __VA_ARGS__)
#else
#  define ORVIX_DEBUG(...) ORVIX_REMOVED_(::orvix::LogLevelType::Debug, 0, __VA_ARGS__)
#endif
#if ORVIX_ACTIVE_LEVEL <= 2
#  define ORVIX_INFO(...) ORVIX_LOG(::orvix::LogLevelType::Info, __VA_ARGS__)
#else
#  define ORVIX_INFO(...) ORVIX_REMOVED_(::orvix::LogLevelType::Info, 0, __VA_ARGS__)
#endif
#if ORVIX_ACTIVE_LEVEL <= 3
#  define ORVIX_WARN(...) ORVIX_LOG(::orvix::LogLevelType::Warn, __VA_ARGS__)
#else
#  define ORVIX_WARN(...) ORVIX_REMOVED_(::orvix::LogLevelType::Warn, 0, __VA_ARGS__)
#endif
#if ORVIX_ACTIVE_LEVEL <= 4
#  define ORVIX_ERROR(...) ORVIX_LOG(::orvix::LogLevelType::Error, __VA_ARGS__)
#else
#  define ORVIX_ERROR(...) ORVIX_REMOVED_(::orvix::LogLevelType::Error, 0, __VA_ARGS__)
#endif
#if ORVIX_ACTIVE_LEVEL <= 5
#  define ORVIX_CRITICAL(...) ORVIX_LOG(::orvix::LogLevelType::Critical, __VA_ARGS__)
#else
#  define ORVIX_CRITICAL(...) ORVIX_REMOVED_(::orvix::LogLevelType::Critical, 0, __VA_ARGS__)
#endif

#endif  // ORVIX_LOGGER_H_
