// Runs one case a given number of times, for counting instructions under callgrind:
//   orvix_cost <case> <calls>
// scripts/cost runs each case for N and for 2N calls and takes the difference, so that start-up
// and the first, lazy calls cancel out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cases.h"

namespace orvix::bench {
namespace {

template <typename Case>
void run(long calls) {
  auto context = Case::setup();
  for (long i = 0; i < calls; ++i) {
    Case::call(context);
    loopBarrier();
  }
}

struct Entry {
  const char* name;
  void (*run)(long);
};

constexpr Entry kCases[] = {
    {"floor", run<Floor>},
    {"ours_info", run<OursInfo>},
    {"ours_warn", run<OursWarn>},
    {"log_info", run<LogInfo>},
    {"spdlog_sprintf", run<SpdlogSprintf>},
    {"spdlog_braces", run<SpdlogBraces>},
    {"printf_fflush", run<PrintfFlush>},
    {"printf_stamped", run<PrintfStamped>},
    {"boost_log", run<BoostLog>},
    {"log4cxx", run<Log4cxx>},
    {"float_printf_stamped", run<FloatPrintfStamped>},
    {"float_ours_info", run<FloatOursInfo>},
    {"float_spdlog_braces", run<FloatSpdlogBraces>},
    {"float_spdlog_sprintf", run<FloatSpdlogSprintf>},
    {"float_boost_log", run<FloatBoostLog>},
    {"float_log4cxx", run<FloatLog4cxx>},
    {"debug_floor", run<DebugFloor>},
    {"ours_debug", run<OursDebug>},
    {"empty_loop", run<EmptyLoop>},
    {"statement_dropped", run<StatementDropped>},
    {"statement_dropped_after_warn", run<StatementDroppedAfterWarn>},
    {"statement_removed", compiledOutLoop},
    {"every_n_suppressed", run<EveryNSuppressed>},
    {"first_n_suppressed", run<FirstNSuppressed>},
    {"steady_clock", run<SteadyClockRead>},
    {"every_sec_suppressed", run<EverySecSuppressed>},
    {"glog_vlog_off", run<GlogVlogOff>},
    {"drop_floor", run<DropFloor>},
    {"ours_dropped", run<OursDropped>},
    {"ours_dropped_ref", run<OursDroppedRef>},
};

}  // namespace
}  // namespace orvix::bench

int main(int argc, char** argv) {
  using orvix::bench::kCases;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& entry : kCases) std::printf("%s\n", entry.name);
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <case> <calls> | --list\n", argv[0]);
    return 2;
  }
  const long calls = std::strtol(argv[2], nullptr, 10);
  for (const auto& entry : kCases) {
    if (std::strcmp(entry.name, argv[1]) != 0) continue;
    orvix::bench::floorInit();
    orvix::Logger::Instance();
    // One call of every kind before counting, so that lazy binding and spdlog's first-use work
    // are in both runs alike.
    entry.run(1);
    entry.run(calls);
    return 0;
  }
  std::fprintf(stderr, "%s: no case named %s\n", argv[0], argv[1]);
  return 2;
}
