// The console backend behind orvix::Logger: owns the library's spdlog logger "my_logger".
#ifndef ORVIX_SRC_LOGGER_IMPL_H_
#define ORVIX_SRC_LOGGER_IMPL_H_

#include <spdlog/formatter.h>
#include <spdlog/logger.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Gate.h"
#include "TestPoints.h"
#include "orvix/Logger.h"

namespace orvix {

// Hidden even though the enclosing class is exported: nothing outside the library names it.
#if defined(__GNUC__) && !defined(_WIN32)
#  define ORVIX_HIDDEN __attribute__((visibility("hidden")))
#else
#  define ORVIX_HIDDEN
#endif

// Takes an admitted call through the gate to the backend, which `write` calls; a call that the
// gate refuses (the logger is being destroyed) writes nothing, and stands aside.
template <typename Write>
inline void throughGate(const Write& write) {
  const gate::Pass pass;
  if (!pass) {
    gate::standAside();
    return;
  }
  ORVIX_TEST_POINT(BackendCalled);
  write();
}

class ORVIX_HIDDEN Logger::Impl {
 public:
  // Creates and registers the console logger. Throws whatever spdlog throws; when the registry
  // already holds a logger named "my_logger", a spdlog::spdlog_ex whose text names OrvixBase,
  // the name and the way out.
  Impl();
  // Shuts the threshold and takes "my_logger" out of spdlog's registry if it is still this
  // backend's logger, so that the library can be loaded again while spdlog stays loaded. If it
  // is also spdlog's default logger, a copy that writes through the same sink takes its place.
  ~Impl();

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Moves both the threshold (Logger::threshold_) and spdlog's level to the mapped level (Info
  // for values outside 0 to 5).
  void setLogLevel(LogLevelType level);

  // setLogLevel of the live backend, as a plain function for the gate.
  static void applyLevel(LogLevelType level) { live_->setLogLevel(level); }

  // The colour sink's lock and file, for the fork handlers to mend in a child; null where they
  // cannot be found (a sink of another layout) or where there is no fork.
  std::mutex* sinkLock() const noexcept { return sinkLock_; }
  std::FILE* sinkFile() const noexcept { return sinkFile_; }

  // Raises the threshold above every level: from here on nothing is admitted.
  static void shutThreshold() noexcept {
    threshold_.store(gate::kShut, gate::kThresholdStoreOrder);
  }

  // An admitted variadic call after its va_start: through the gate to the live backend, which
  // formats it into a stack buffer and makes one spdlog call. Takes no lock of its own. Static,
  // the gate and the formatting in one frame: a member called from the facade would be one
  // call and one frame more on every admitted log_.
  static void logLive(LogLevelType level, const char* file, int line, const char* fmt,
                      va_list args);

  // log_ for an execution that a rate-limited statement has counted: written whatever the
  // threshold and spdlog's level say by now, through spdlog's steps after its own level test
  // (the backtrace, the sinks with their levels, the error handler, the flush level).
  // Negative levels are never written.
  void logCounted_(LogLevelType level, const char* file, int line, const char* fmt, va_list args);

  // log_ and logCounted_ for a statement's typed arguments: the same bytes as vsnprintf's.
  void logTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                 const detail::Argument* arguments, std::size_t count);
  void logCountedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                        const detail::Argument* arguments, std::size_t count);

  // The last component of `path`, after the last '/' or '\\'; `path` itself if it has none.
  std::string getFileName(const std::string& path);

  // The backend as calls reach it. Logger::impl_ owns it; this copy outlives the Logger object,
  // so that a call still inside the exit gate when ~Logger stops waiting finds the backend it
  // was let in for (never freed then, and reachable for a leak checker), not what is left of
  // impl_.
  static Impl* live_;

 private:
  // What log_ and logCounted_ do with a message that `format` writes into their buffer.
  template <typename Format>
  void logWith(LogLevelType level, const char* file, int line, const Format& format);
  template <typename Format>
  void logCountedWith(LogLevelType level, const char* file, int line, const Format& format);

  std::shared_ptr<spdlog::logger> logger_;
  // spdlog's own formatter of the line, which the sink gets back when the backend goes (where
  // the sink has the library's instead).
  std::unique_ptr<spdlog::formatter> spdlogFormatter_;
  std::mutex* sinkLock_ = nullptr;
  std::FILE* sinkFile_ = nullptr;
};

#if defined(ORVIX_TEST_POINTS) && !defined(_WIN32)
// The formatter the sink gets, and the spdlog pattern whose lines it writes.
std::unique_ptr<spdlog::formatter> lineFormatterForTest();
const char* spdlogPatternForTest() noexcept;
#endif

// What getFileName returns, as a view into `path`: no allocation, one backward scan.
std::string_view fileNameOf(std::string_view path) noexcept;

}  // namespace orvix

#endif  // ORVIX_SRC_LOGGER_IMPL_H_
