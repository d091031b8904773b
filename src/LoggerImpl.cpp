// The console backend: spdlog's colour sink on standard output, a fixed pattern, a threshold
// tested before anything else, and one spdlog call per admitted message.
#include "LoggerImpl.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

namespace orvix {
namespace {

constexpr const char* kLoggerName = "my_logger";
constexpr const char* kPattern = "[%H:%M:%S.%e] [%^%l%$] %v";
constexpr std::size_t kMessageBufferSize = 1024;

spdlog::level::level_enum toSpdlogLevel(LogLevelType level) noexcept {
  switch (level) {
    case LogLevelType::Trace:
      return spdlog::level::trace;
    case LogLevelType::Debug:
      return spdlog::level::debug;
    case LogLevelType::Warn:
      return spdlog::level::warn;
    case LogLevelType::Error:
      return spdlog::level::err;
    case LogLevelType::Critical:
      return spdlog::level::critical;
    case LogLevelType::Info:
    default:
      return spdlog::level::info;
  }
}

// Undoes the registration of "my_logger" if the constructor does not finish. Without it a failed
// construction would leave the name in spdlog's registry, and every later Instance() would fail
// on the duplicate name instead of trying again.
class RegistrationGuard {
 public:
  explicit RegistrationGuard(const std::shared_ptr<spdlog::logger>& logger) : logger_(logger) {}
  RegistrationGuard(const RegistrationGuard&) = delete;
  RegistrationGuard& operator=(const RegistrationGuard&) = delete;
  ~RegistrationGuard() {
    // Only ever our own registration: a logger that someone else registered under the name
    // stays where it is.
    if (armed_ && spdlog::get(kLoggerName) == logger_) spdlog::drop(kLoggerName);
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  const std::shared_ptr<spdlog::logger>& logger_;
  bool armed_ = true;
};

}  // namespace

std::string_view fileNameOf(std::string_view path) noexcept {
  for (std::size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (c == '/' || c == '\\') return path.substr(i);
  }
  return path;
}

Logger::Impl::Impl()
    : threshold_(LogLevelType::Info), logger_(spdlog::stdout_color_mt(kLoggerName)) {
  RegistrationGuard guard(logger_);
  logger_->set_pattern(kPattern, spdlog::pattern_time_type::local);
  logger_->set_level(spdlog::level::info);
  guard.dismiss();
}

Logger::Impl::~Impl() = default;

void Logger::Impl::setLogLevel(LogLevelType level) {
  threshold_.store(effectiveLevel(level), std::memory_order_relaxed);
  logger_->set_level(toSpdlogLevel(level));
}

void Logger::Impl::log_(LogLevelType level, const char* file, int line, const char* fmt,
                        va_list args) {
  if (level < threshold_.load(std::memory_order_relaxed)) return;

  char buffer[kMessageBufferSize];
  if (std::vsnprintf(buffer, sizeof buffer, fmt, args) < 0) buffer[0] = '\0';
  // The text ends at the first NUL, as a C string would (a "%c" of 0 ends it early).
  const spdlog::string_view_t message(buffer, std::strlen(buffer));

  switch (level) {
    case LogLevelType::Trace:
    case LogLevelType::Debug:
      logger_->log(toSpdlogLevel(level), "[{}]:[{}]:{}", fileNameOf(file), line, message);
      break;
    case LogLevelType::Warn:
    case LogLevelType::Error:
    case LogLevelType::Critical:
      // The plain-message call: braces in the message are text, not replacement fields.
      logger_->log(toSpdlogLevel(level), message);
      break;
    case LogLevelType::Info:
    default:
      logger_->log(spdlog::level::info, message);
      break;
  }
}

std::string Logger::Impl::getFileName(const std::string& path) {
  return std::string(fileNameOf(path));
}

}  // namespace orvix
