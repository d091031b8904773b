// The cases that bench/ times and scripts/cost counts. Each case is a type with
//   static Context setup();            // puts the loggers into the state the case needs
//   static void call(Context& context); // one call, inlined into the caller's loop
// so that the timing loop and the counting loop run exactly the same code.
#ifndef ORVIX_BENCH_CASES_H_
#define ORVIX_BENCH_CASES_H_

#include <fmt/printf.h>
#include <glog/logging.h>
#include <spdlog/logger.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "floor.h"
#include "message.h"
#include "orvix/Logger.h"
#include "peers.h"

namespace orvix::bench {

// The file name that log_ cuts out of kPath.
inline constexpr std::string_view kFileName = "request_handler.cpp";

// Puts both loggers into a known state: ours at `level`, the floor logger at `floor_level`.
inline void setLevels(LogLevelType level, spdlog::level::level_enum floor_level) {
  Logger::Instance().setLogLevel(level);
  floorLogger().set_level(floor_level);
}

struct NoContext {};

// Keeps a loop whose body is otherwise empty: no instruction, but the compiler must keep one
// iteration per call.
inline void loopBarrier() { __asm__ __volatile__(""); }

// Nothing but the loop: what a statement removed at compile time must cost.
struct EmptyLoop {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {}
};

// log_ called directly, through Logger::Instance() on every call.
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
using LogInfo = OursCase<LogLevelType::Info, LogLevelType::Info>;
using OursDropped = OursCase<LogLevelType::Debug, LogLevelType::Info>;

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

// The time stamp of the pattern "[%H:%M:%S.%e]" in local time, for the printf rows that stand
// for the least a time-stamped, flushed line can cost. The broken-down time is kept for the
// second, as spdlog's pattern keeps it. Not thread-safe: only single-threaded rows use it.
struct Stamp {
  int hour;
  int minute;
  int second;
  int millis;
};

inline Stamp stampNow() {
  static std::time_t cached_second = -1;
  static std::tm cached{};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  const auto seconds = static_cast<std::time_t>(millis / 1000);
  if (seconds != cached_second) {
    localtime_r(&seconds, &cached);
    cached_second = seconds;
  }
  return {cached.tm_hour, cached.tm_min, cached.tm_sec, static_cast<int>(millis % 1000)};
}

// printf of the whole line, the time stamp and level included, then fflush: the floor of the
// peer rows, which all write such a line.
struct PrintfStamped {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    const Stamp stamp = stampNow();
    std::printf("[%02d:%02d:%02d.%03d] [info] request %d took %d us from %s\n", stamp.hour,
                stamp.minute, stamp.second, stamp.millis, kRequest, kMicros, kPeer);
    std::fflush(stdout);
  }
};

struct BoostLog {
  static NoContext setup() {
    peersInit();
    return {};
  }
  static void call(NoContext&) { boostLogLine(); }
};

struct Log4cxx {
  static NoContext setup() {
    peersInit();
    return {};
  }
  static void call(NoContext&) { log4cxxLine(); }
};

// The message with a floating-point argument (message.h), through each way of writing it.
struct FloatOursInfo {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) { ORVIX_INFO(ORVIX_BENCH_FLOAT_FORMAT, kRequest, kPeer, kMillis); }
};

struct FloatSpdlogBraces {
  static SpdlogContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {floorLogger()};
  }
  static void call(SpdlogContext& context) {
    context.logger.info("request {} from {} took {:.3f} ms", kRequest, kPeer, kMillis);
  }
};

struct FloatSpdlogSprintf {
  static SpdlogContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {floorLogger()};
  }
  static void call(SpdlogContext& context) {
    context.logger.info(fmt::sprintf(kFloatFormat, kRequest, kPeer, kMillis));
  }
};

struct FloatPrintfStamped {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    const Stamp stamp = stampNow();
    std::printf("[%02d:%02d:%02d.%03d] [info] request %d from %s took %.3f ms\n", stamp.hour,
                stamp.minute, stamp.second, stamp.millis, kRequest, kPeer, kMillis);
    std::fflush(stdout);
  }
};

struct FloatBoostLog {
  static NoContext setup() {
    peersInit();
    return {};
  }
  static void call(NoContext&) { boostLogFloatLine(); }
};

struct FloatLog4cxx {
  static NoContext setup() {
    peersInit();
    return {};
  }
  static void call(NoContext&) { log4cxxFloatLine(); }
};

// Statements as users write them. bench/CMakeLists.txt maps this file's name in __FILE__ to
// kPath, so that they log with the same 80-character path as the log_ rows, on any checkout.
template <LogLevelType kLevel, LogLevelType kSetLevel>
struct StatementCase {
  static NoContext setup() {
    setLevels(kSetLevel, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) { ORVIX_LOG(kLevel, ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer); }
};
using OursInfo = StatementCase<LogLevelType::Info, LogLevelType::Info>;
using OursWarn = StatementCase<LogLevelType::Warn, LogLevelType::Info>;
using OursDebug = StatementCase<LogLevelType::Debug, LogLevelType::Debug>;

struct StatementDropped {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) { ORVIX_DEBUG(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer); }
};

struct StatementDroppedAfterWarn {
  static NoContext setup() {
    setLevels(LogLevelType::Warn, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) { ORVIX_INFO(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer); }
};

// Rate-limited statements at an admitted level, suppressed by their rate: the first execution
// (before counting starts) writes, no later one does.
struct EveryNSuppressed {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    ORVIX_LOG_EVERY_N(LogLevelType::Info, 1000000000, ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
  }
};

struct FirstNSuppressed {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    ORVIX_LOG_FIRST_N(LogLevelType::Info, 1, ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
  }
};

struct EverySecSuppressed {
  static NoContext setup() {
    setLevels(LogLevelType::Info, spdlog::level::info);
    return {};
  }
  static void call(NoContext&) {
    ORVIX_LOG_EVERY_SEC(LogLevelType::Info, 3600, ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
  }
};

// One read of the steady clock, the most an every-second statement may add.
struct SteadyClockRead {
  static NoContext setup() { return {}; }
  static void call(NoContext&) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    __asm__ __volatile__("" : : "r"(ticks));
  }
};

// glog's verbose log at a level that is off (FLAGS_v is 0): a test at the call site, nothing
// evaluated. A dropped statement must cost less.
struct GlogVlogOff {
  static NoContext setup() {
    FLAGS_v = 0;
    return {};
  }
  static void call(NoContext&) {
    VLOG(1) << "request " << kRequest << " took " << kMicros << " us from " << kPeer;
  }
};

// Defined in compiled_out.cpp, which is built with ORVIX_ACTIVE_LEVEL=2: `calls` iterations of a
// loop holding an ORVIX_TRACE and an ORVIX_DEBUG, shaped as the loops over the cases above.
void compiledOutLoop(long calls);

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_CASES_H_
