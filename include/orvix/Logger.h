// OrvixBase: one process-wide logger for every module that loads this library.
//
// Logger::Instance() hands out the single logger; log_() writes one timestamped, level-coloured
// line per admitted message to standard output. The backend lives in the library and is only
// forward-declared here, so this header needs nothing but the standard library.
//
// This file is the contract, to be read from top to bottom: the version, the export marker,
// LogLevelType, Logger, then the logging statements that callers write. What the statements
// expand to (the compile-time format check, the rate helpers, the packing of arguments) lives in
// orvix/detail/, which this header includes and callers never name.
#ifndef ORVIX_LOGGER_H_
#define ORVIX_LOGGER_H_

// The version of this header and of the library it comes with. ORVIX_VERSION is
// major * 10000 + minor * 100 + patch (1.5.0 is 10500), so that `#if ORVIX_VERSION >= 10500`
// asks for 1.5.0 or later; minor and patch stay below 100. The build checks these against the
// project's version.
#define ORVIX_VERSION_MAJOR 1
#define ORVIX_VERSION_MINOR 5
#define ORVIX_VERSION_PATCH 1
#define ORVIX_VERSION \
  (ORVIX_VERSION_MAJOR * 10000 + ORVIX_VERSION_MINOR * 100 + ORVIX_VERSION_PATCH)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orvix/detail/Compiler.h"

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
// One argument of a typed entry's call (orvix/detail/Statement.h).
union Argument;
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
  // When the C library fails on a conversion, the line is still written, with an empty
  // message: the literal text before and after the conversion is dropped too (trace and debug
  // lines keep their file and line). glibc fails on `%ls` and `%lc` with a wide character that
  // the locale cannot encode: any character outside ASCII in the "C" locale, which a program has
  // until it calls setlocale. The statements write the same line as log_.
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
// variadic counterparts). A dropped statement costs one load and one branch: no argument is
// evaluated, no call is made, and it builds no logger.
// GCC and Clang check the format against its arguments in every statement, also in one that
// the floor below removes. The format must be a string literal (or a macro that expands to one):
// ORVIX_INFO(text) does not compile, ORVIX_INFO("%s", text) does; log_ takes formats built at
// run time. A u8"" format compiles up to C++17 only: from C++20 on it is made of char8_t, which
// the logger does not take. A conversion that the C library fails on gives an empty message
// (see log_). Statements may stand in one another's arguments.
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
#if ORVIX_ACTIVE_LEVEL < 0 || ORVIX_ACTIVE_LEVEL > 6
#  error "ORVIX_ACTIVE_LEVEL must be a number from 0 (Trace) to 6 (no statements)"
#elif ORVIX_ACTIVE_LEVEL == 0
// An identifier (ORVIX_ACTIVE_LEVEL=Debug, say) also reads as 0 in #if; pasted to a 1 it stays 0.
#  if ORVIX_EXPAND_PASTE_(ORVIX_ACTIVE_LEVEL, 1) != 1
#    error "ORVIX_ACTIVE_LEVEL must be a number from 0 (Trace) to 6 (no statements)"
#  endif
#endif

// What the statements below expand to. Included here, after Logger, whose members it calls.
#include "orvix/detail/Statement.h"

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
