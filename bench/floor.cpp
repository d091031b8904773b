// The floor cases. Kept as plain as they can be: whatever these cost, no wrapper of spdlog that
// formats printf-style can avoid.
#include "floor.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdarg>
#include <cstdio>

namespace orvix::bench {
namespace {

constexpr std::size_t kBufferSize = 1024;

spdlog::logger* floor_logger = nullptr;

// vsnprintf's result is the untruncated length (or negative on error); the text in the buffer
// is what counts.
spdlog::string_view_t formatted(const char* buffer, int length) {
  if (length < 0) return {};
  const auto size = static_cast<std::size_t>(length);
  return {buffer, size < kBufferSize ? size : kBufferSize - 1};
}

}  // namespace

void floorInit() {
  auto logger = spdlog::stdout_color_mt("floor");
  logger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v", spdlog::pattern_time_type::local);
  logger->set_level(spdlog::level::info);
  floor_logger = logger.get();  // the registry keeps it alive
}

spdlog::logger& floorLogger() { return *floor_logger; }

void floorLog(spdlog::level::level_enum level, const char* fmt, ...) {
  char buffer[kBufferSize];
  va_list args;
  va_start(args, fmt);
  const int length = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  floor_logger->log(level, formatted(buffer, length));
}

void floorLogDebug(std::string_view file_name, int line, const char* fmt, ...) {
  char buffer[kBufferSize];
  va_list args;
  va_start(args, fmt);
  const int length = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  floor_logger->log(spdlog::level::debug, "[{}]:[{}]:{}", file_name, line,
                    formatted(buffer, length));
}

void floorDrop(LogLevelType, const char*, int, const char*, ...) {}

}  // namespace orvix::bench
