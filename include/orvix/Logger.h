// OrvixBase: one process-wide logger for every module that loads this library.
//
// Logger::Instance() hands out the single logger; log_() writes one timestamped, level-coloured
// line per admitted message to standard output. The backend lives in the library and is only
// forward-declared here, so this header needs nothing but the standard library.
#ifndef ORVIX_LOGGER_H_
#define ORVIX_LOGGER_H_

#include <atomic>
#include <cstdint>
#include <memory>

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
  // One relaxed atomic load and a comparison; safe from any thread.
  static bool shouldLog(LogLevelType level) noexcept {
    return comparedAs(level) >= threshold_.load(std::memory_order_relaxed);
  }

  // Formats `fmt` and its arguments as printf does and writes one line at `level`:
  //   [HH:MM:SS.mmm] [level name] message
  // Trace and debug messages are prefixed with "[file name]:[line]:", where the file name is the
  // last component of `file` (after the last '/' or '\\'). Messages are cut to 1023 characters.
  // A call that shouldLog(level) refuses returns at once, with nothing formatted. `file` and
  // `fmt` must be non-null, NUL-terminated, and `fmt` must match its arguments.
  void log_(LogLevelType level, const char* file, int line, const char* fmt, ...)
      ORVIX_PRINTF_FORMAT(5, 6);

 private:
  Logger();

  static constexpr LogLevelType comparedAs(LogLevelType level) noexcept {
    return static_cast<std::int32_t>(level) > static_cast<std::int32_t>(LogLevelType::Critical)
               ? LogLevelType::Info
               : level;
  }

  class Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<LogLevelType> level_;

  // The admission threshold: the mapped level of the last setLogLevel (Info until then), raised
  // above every level once the logger is being destroyed. Static and exported, so that every
  // module reads the one value inline, also before the logger exists; constant-initialised and
  // trivially destructible, so that threads still logging at exit can read it to the end.
  static std::atomic<LogLevelType> threshold_;
};

}  // namespace orvix

// Convenience macros that capture the caller's file and line. They expand to one call of
// Logger::Instance().log_ and accept a format with or without further arguments.
#define ORVIX_LOG(level, ...) \
  ::orvix::Logger::Instance().log_((level), __FILE__, __LINE__, __VA_ARGS__)
#define ORVIX_TRACE(...) ORVIX_LOG(::orvix::LogLevelType::Trace, __VA_ARGS__)
#define ORVIX_DEBUG(...) ORVIX_LOG(::orvix::LogLevelType::Debug, __VA_ARGS__)
#define ORVIX_INFO(...) ORVIX_LOG(::orvix::LogLevelType::Info, __VA_ARGS__)
#define ORVIX_WARN(...) ORVIX_LOG(::orvix::LogLevelType::Warn, __VA_ARGS__)
#define ORVIX_ERROR(...) ORVIX_LOG(::orvix::LogLevelType::Error, __VA_ARGS__)
#define ORVIX_CRITICAL(...) ORVIX_LOG(::orvix::LogLevelType::Critical, __VA_ARGS__)

#endif  // ORVIX_LOGGER_H_
