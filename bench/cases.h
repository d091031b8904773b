// The cases that bench/ times and scripts/cost counts. Each case is a type with
//   static Context setup();            // puts the loggers into the state the case needs
//   static void call(Context& context); // one call, inlined into the caller's loop
// so that the timing loop and the counting loop run exactly the same code.
#ifndef ORVIX_BENCH_CASES_H_
#define ORVIX_BENCH_CASES_H_

#include <fmt/printf.h>
#include <spdlog/logger.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "floor.h"
#include "orvix/Logger.h"

namespace orvix::bench {

// A source path as long as a real project's (80 characters), and a typical message.
inline constexpr char kPath[] =
    "/home/builds/src/orvix-gateway/services/ingest/handlers/http/request_handler.cpp";
static_assert(sizeof kPath - 1 == 80, "the path is meant to be 80 characters long");
inline constexpr std::string_view kFileName = "request_handler.cpp";
inline constexpr int kLine = 120;
inline constexpr char kFormat[] = "request %d took %d us from %s";
inline constexpr char kFormatLine[] = "request %d took %d us from %s\n";
inline constexpr int kRequest = 48213;
inline constexpr int kMicros = 734;
inline constexpr char kPeer[] = "10.20.30.40";

// Puts both loggers into a known state: ours at `level`, the floor logger at `floor_level`.
inline void setLevels(LogLevelType level, spdlog::level::level_enum floor_level) {
  Logger::Instance().setLogLevel(level);
  floorLogger().set_level(floor_level);
}

struct NoContext {};

// Ours, the way the ORVIX_* macros call it: Logger::Instance() on every call.
template <LogLevelType kLevel, LogLevelType kSetLevel>
struct OursCase {
  static NoContext setup() {
    setLevels(kSetLevel, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    Logger::Instance().log_(kLevel, kPath, kLine, kFormat, kRequest, kMicros, kPeer);
  }
};
using OursInfo = OursCase<LogLevelType::Info, LogLevelType::Info>;
using OursWarn = OursCase<LogLevelType::Warn, LogLevelType::Info>;
using OursDebug = OursCase<LogLevelType::Debug, LogLevelType::Debug>;
using OursDropped = OursCase<LogLevelType::Debug, LogLevelType::Info>;
using OursDroppedAfterWarn = OursCase<LogLevelType::Info, LogLevelType::Warn>;

// Ours through a reference taken once.
template <LogLevelType kLevel, LogLevelType kSetLevel>
struct OursRefCase {
  struct Context {
    Logger& logger;
  };
  static Context setup() {
    setLevels(kSetLevel, spdlog::level::info);
    return {Logger::Instance()};
  }
  static void call(Context& context) {
    context.logger.log_(kLevel, kPath, kLine, kFormat, kRequest, kMicros, kPeer);
  }
};
using OursDroppedRef = OursRefCase<LogLevelType::Debug, LogLevelType::Info>;
using OursDroppedAfterWarnRef = OursRefCase<LogLevelType::Info, LogLevelType::Warn>;

struct Floor {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) { floorLog(spdlog::level::info, kFormat, kRequest, kMicros, kPeer); }
};

struct DebugFloor {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::debug);
    return {};
  }
  static void call(NoContext&) {
    floorLogDebug(kFileName, kLine, kFormat, kRequest, kMicros, kPeer);
  }
};

struct DropFloor {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    floorDrop(LogLevelType::Debug, kPath, kLine, kFormat, kRequest, kMicros, kPeer);
  }
};

// What spdlog's users write instead.
struct SpdlogContext {
  spdlog::logger& logger;
};

struct SpdlogSprintf {
  static SpdlogContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {floorLogger()};
  }
  static void call(SpdlogContext& context) {
    context.logger.info(fmt::sprintf(kFormat, kRequest, kMicros, kPeer));
  }
};

struct SpdlogBraces {
  static SpdlogContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {floorLogger()};
  }
  static void call(SpdlogContext& context) {
    context.logger.info("request {} took {} us from {}", kRequest, kMicros, kPeer);
  }
};

struct PrintfFlush {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    std::printf(kFormatLine, kRequest, kMicros, kPeer);
    std::fflush(stdout);
  }
};

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_CASES_H_
