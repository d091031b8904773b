// The console backend behind orvix::Logger: owns the library's spdlog logger "my_logger".
#ifndef ORVIX_SRC_LOGGER_IMPL_H_
#define ORVIX_SRC_LOGGER_IMPL_H_

#include <spdlog/logger.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>

#include "orvix/Logger.h"

namespace orvix {

// Hidden even though the enclosing class is exported: nothing outside the library names it.
#if defined(__GNUC__) && !defined(_WIN32)
#  define ORVIX_HIDDEN __attribute__((visibility("hidden")))
#else
#  define ORVIX_HIDDEN
#endif

class ORVIX_HIDDEN Logger::Impl {
 public:
  // Creates and registers the console logger. Throws whatever spdlog throws, notably
  // spdlog::spdlog_ex when the registry already holds a logger named "my_logger".
  Impl();
  ~Impl();

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Moves both the threshold and spdlog's level to the mapped level (Info for values outside
  // 0 to 5).
  void setLogLevel(LogLevelType level);

  // Whether log_ keeps a call at `level`: one relaxed load, inline, so that the facade can drop
  // a call before it even starts its argument list. Static, so that it needs no backend object.
  static bool admits(LogLevelType level) noexcept {
    return level >= threshold_.load(std::memory_order_relaxed);
  }

  // Formats a call that admits(level) has let through into a stack buffer and makes one spdlog
  // call. Takes no lock of its own.
  void log_(LogLevelType level, const char* file, int line, const char* fmt, va_list args);

  // The last component of `path`, after the last '/' or '\\'; `path` itself if it has none.
  std::string getFileName(const std::string& path);

 private:
  // Static storage rather than a field: there is only ever one backend, and a thread that is
  // still logging while the process exits must find the threshold readable after the backend
  // is gone. Constant-initialised, trivially destructible.
  static std::atomic<LogLevelType> threshold_;
  std::shared_ptr<spdlog::logger> logger_;
};

// What getFileName returns, as a view into `path`: no allocation, one backward scan.
std::string_view fileNameOf(std::string_view path) noexcept;

}  // namespace orvix

#endif  // ORVIX_SRC_LOGGER_IMPL_H_
