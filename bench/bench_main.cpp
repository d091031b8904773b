// Times the library against the floor and against what spdlog's users write instead, all in one
// run with the cases interleaved, and prints one table of medians with each case's ratio to its
// floor. Standard output carries the log lines (send it to /dev/null); the table goes to
// standard error, followed by the fork row's (fork_row.h) and the exit row's (exit_row.h).
// scripts/bench runs this with the right flags.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cases.h"
#include "exit_row.h"
#include "fork_row.h"

namespace orvix::bench {
namespace {

template <typename Case>
void runCase(benchmark::State& state) {
  auto context = Case::setup();
  for (auto _ : state) {
    Case::call(context);
    loopBarrier();
  }
  state.SetItemsProcessed(state.iterations());
}

// The statements removed at compile time run in a loop of their own translation unit.
void runCompiledOut(benchmark::State& state) {
  constexpr long kBatch = 1000;
  while (state.KeepRunningBatch(kBatch)) compiledOutLoop(kBatch);
  state.SetItemsProcessed(state.iterations());
}

// The voluntary context switches of the calling thread so far: waits for a lock that another
// thread holds end in the kernel, and show here.
long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Every thread logs, with a context of its own; all of them set the same levels before the timed
// loop starts (the loop's start is a barrier for all threads). The switches are counted around
// the loop, so those two barriers are in them: at most two per thread, against thousands of
// lines per thread.
template <typename Case>
void runThreaded(benchmark::State& state) {
  auto context = Case::setup();
  const long switches = voluntarySwitches();
  for (auto _ : state) Case::call(context);
  const double switched = static_cast<double>(voluntarySwitches() - switches);
  state.SetItemsProcessed(state.iterations());
  // Summed over the threads, then divided by the lines of all of them.
  state.counters["nvcsw_per_1000_lines"] =
      benchmark::Counter(switched * 1000, benchmark::Counter::kAvgIterations);
}

// Forks per child of the fork row: ORVIX_BENCH_FORKS, else few for a short run (a
// --benchmark_min_time below 0.1 s, as CI's), else enough for a steady median.
constexpr int kForks = 200;
constexpr int kShortRunForks = 20;
int forks_per_child = kForks;

int forksPerChild(int argc, char** argv) {
  if (const char* forks = std::getenv("ORVIX_BENCH_FORKS")) {
    const long n = std::strtol(forks, nullptr, 10);
    if (n > 0 && n <= 100000) return static_cast<int>(n);
    std::fprintf(stderr, "ORVIX_BENCH_FORKS=%s is not a count from 1 to 100000; using %d\n", forks,
                 kForks);
    return kForks;
  }
  constexpr char kMinTime[] = "--benchmark_min_time=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kMinTime, sizeof kMinTime - 1) == 0 &&
        std::strtod(argv[i] + sizeof kMinTime - 1, nullptr) < 0.1) {
      return kShortRunForks;
    }
  }
  return kForks;
}

// One repetition is one child; its figures travel as counters to the reporter.
template <ForkLogger kLogger>
void runForkRow(benchmark::State& state) {
  ForkFigures figures;
  std::string error;
  for (auto _ : state) {
    if (!measureForks(kLogger, forks_per_child, figures, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["fork_us"] = figures.fork_us;
  state.counters["fork_wait_us"] = figures.fork_wait_us;
  state.counters["slowest_fork_us"] = figures.slowest_fork_us;
  state.counters["cpu_ns_per_line"] = figures.cpu_ns_per_line;
  state.counters["lines_per_ms"] = figures.lines_per_ms;
}

// One repetition is one child whose threads log while it exits.
template <int kThreads>
void runExitRow(benchmark::State& state) {
  double ms = 0;
  std::string error;
  for (auto _ : state) {
    if (!measureExit(kThreads, ms, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["exit_threads"] = kThreads;
  state.counters["exit_ms"] = ms;
}

// Threads that have logged once and then wait, holding their slots of the gate, for as long as
// the object lives: what a process with a large pool of idle workers looks like to a new thread.
class IdleLoggingThreads {
 public:
  explicit IdleLoggingThreads(int count) {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        ORVIX_INFO(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return stop_; });
      });
    }
  }
  ~IdleLoggingThreads() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    done_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  IdleLoggingThreads(const IdleLoggingThreads&) = delete;
  IdleLoggingThreads& operator=(const IdleLoggingThreads&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// A new thread's first statement, its claim of a slot included, timed from inside the thread:
// each iteration starts a thread that logs once and ends, beside `kIdle` idle logging threads.
template <int kIdle>
void runFirstCall(benchmark::State& state) {
  const IdleLoggingThreads idle(kIdle);
  for (auto _ : state) {
    double seconds = 0;
    std::thread([&seconds] {
      const auto start = std::chrono::steady_clock::now();
      ORVIX_INFO(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }).join();
    state.SetIterationTime(seconds);
  }
}

// One row of the table: the benchmark's name, what it is called in the table, and the row it is
// compared with.
struct Row {
  std::string name;
  std::string label;
  std::string floor;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    std::vector<Row> r = {
        {"floor", "floor: vsnprintf + spdlog plain call", "floor"},
        {"ours_info", "ORVIX_INFO", "floor"},
        {"ours_warn", "ORVIX_WARN", "floor"},
        {"log_info", "log_ at info, Instance() per call", "floor"},
        {"spdlog_sprintf", "spdlog + fmt::sprintf", "floor"},
        {"spdlog_braces", "spdlog {} formatting", "floor"},
        {"printf_fflush", "printf + fflush", "floor"},
        {"debug_floor", "debug floor: + spdlog prefix call", "debug_floor"},
        {"ours_debug", "ORVIX_DEBUG (prefixed)", "debug_floor"},
        {"empty_loop", "empty loop", "empty_loop"},
        {"statement_dropped", "ORVIX_DEBUG dropped at info", "empty_loop"},
        {"statement_dropped_after_warn", "ORVIX_INFO after setLogLevel(Warn)", "empty_loop"},
        {"statement_removed", "ORVIX_TRACE+DEBUG, ORVIX_ACTIVE_LEVEL=2", "empty_loop"},
        {"every_n_suppressed", "ORVIX_LOG_EVERY_N suppressed", "empty_loop"},
        {"first_n_suppressed", "ORVIX_LOG_FIRST_N suppressed", "empty_loop"},
        {"steady_clock", "steady_clock::now()", "empty_loop"},
        {"every_sec_suppressed", "ORVIX_LOG_EVERY_SEC suppressed", "empty_loop"},
        {"glog_vlog_off", "glog VLOG(1), off", "empty_loop"},
        {"drop_floor", "drop floor: empty variadic call", "drop_floor"},
        {"ours_dropped", "log_ dropped, Instance() per call", "drop_floor"},
        {"ours_dropped_ref", "log_ dropped, kept reference", "drop_floor"},
        {"first_call_idle0/manual_time", "a new thread's first ORVIX_INFO",
         "first_call_idle0/manual_time"},
        {"first_call_idle1000/manual_time", "the same, beside 1,000 idle logging threads",
         "first_call_idle0/manual_time"},
    };
    for (const int threads : {1, 2, 4, 8}) {
      const std::string suffix = "/real_time/threads:" + std::to_string(threads);
      const std::string count = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
      r.push_back({"mt_floor" + suffix, "floor, " + count, "mt_floor" + suffix});
      r.push_back({"mt_ours" + suffix, "ours, " + count, "mt_floor" + suffix});
    }
    return r;
  }();
  return table;
}

// The peer table: each message through every logger, compared with printf of the same
// time-stamped line and fflush.
const std::vector<Row>& peerRows() {
  static const std::vector<Row> table = {
      {"printf_stamped", "stamp floor: printf + fflush", "printf_stamped"},
      {"floor", "floor: vsnprintf + spdlog plain call", "printf_stamped"},
      {"ours_info", "ORVIX_INFO", "printf_stamped"},
      {"spdlog_braces", "spdlog {} formatting", "printf_stamped"},
      {"spdlog_sprintf", "spdlog + fmt::sprintf", "printf_stamped"},
      {"boost_log", "Boost.Log, streamed", "printf_stamped"},
      {"log4cxx", "log4cxx, streamed", "printf_stamped"},
      {"float_printf_stamped", "stamp floor: printf + fflush", "float_printf_stamped"},
      {"float_ours_info", "ORVIX_INFO", "float_printf_stamped"},
      {"float_spdlog_braces", "spdlog {} formatting", "float_printf_stamped"},
      {"float_spdlog_sprintf", "spdlog + fmt::sprintf", "float_printf_stamped"},
      {"float_boost_log", "Boost.Log, streamed", "float_printf_stamped"},
      {"float_log4cxx", "log4cxx, streamed", "float_printf_stamped"},
  };
  return table;
}

// Collects each benchmark's per-repetition time per call (wall time divided by the calls of all
// threads) and prints medians when the run is over.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    std::fprintf(stderr, "%d CPUs at %.0f MHz; %s build of the benchmark library\n",
                 context.cpu_info.num_cpus, context.cpu_info.cycles_per_second / 1e6,
                 context.sys_info.name.c_str());
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (run.error_occurred) {
        std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        failed_ = true;
        continue;
      }
      const double ns = run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
      times_[run.run_name.str()].push_back(ns);
      const auto switches = run.counters.find("nvcsw_per_1000_lines");
      if (switches != run.counters.end()) {
        switches_[run.run_name.str()].push_back(switches->second.value);
      }
      if (run.counters.count("fork_us") != 0) {
        forks_[run.run_name.function_name].push_back(run.counters);
      }
      if (run.counters.count("exit_ms") != 0) {
        exits_[static_cast<int>(run.counters.at("exit_threads").value)].push_back(
            run.counters.at("exit_ms").value);
      }
    }
  }

  void Finalize() override {
    std::fprintf(stderr,
                 "\n| case | ns per call (median of %zu) | time vs its floor | throughput vs "
                 "its floor |\n",
                 repetitions());
    std::fprintf(stderr, "|---|---:|---:|---:|\n");
    for (const Row& row : rows()) {
      const double ns = median(row.name);
      if (ns < 0) continue;
      const double floor = median(row.floor);
      const double ratio = floor > 0 ? ns / floor : 0.0;
      // Throughput matters where threads compete for the sink.
      const bool threaded = row.name.find("/threads:") != std::string::npos;
      if (threaded) {
        std::fprintf(stderr, "| %s | %.1f | %.3f | %.3f |\n", row.label.c_str(), ns, ratio,
                     ratio > 0 ? 1 / ratio : 0.0);
      } else {
        std::fprintf(stderr, "| %s | %.1f | %.3f | |\n", row.label.c_str(), ns, ratio);
      }
    }
    std::fprintf(stderr,
                 "\nThreaded rows: ns per call is the wall time divided by the calls of all "
                 "threads together.\n");
    printPeerTable();
    printFloatThreadTable();
    printForkTable();
    printExitTable();
  }

  // Whether a case reported an error, so that a short run in CI fails on it.
  bool failed() const { return failed_; }

 private:
  static double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  double median(const std::string& name) {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return -1;
    return medianOf(it->second);
  }

  std::size_t repetitions() const { return times_.empty() ? 0 : times_.begin()->second.size(); }

  // A counter of the children of one fork row: the median over them, or the largest value.
  double forkFigure(const std::string& name, const char* counter, bool largest) const {
    auto it = forks_.find(name);
    if (it == forks_.end() || it->second.empty()) return -1;
    std::vector<double> v;
    for (const auto& counters : it->second) v.push_back(counters.at(counter).value);
    return largest ? *std::max_element(v.begin(), v.end()) : medianOf(v);
  }

  void printPeerTable() {
    std::fprintf(stderr,
                 "\nTime-stamped lines: each message through each logger, against printf of the "
                 "same line with its time stamp, and fflush\n");
    std::fprintf(stderr,
                 "\n| message | case | ns per call (median of %zu) | time vs printf + "
                 "fflush |\n",
                 repetitions());
    std::fprintf(stderr, "|---|---|---:|---:|\n");
    for (const Row& row : peerRows()) {
      const double ns = median(row.name);
      if (ns < 0) continue;
      const double floor = median(row.floor);
      const bool float_message = row.name.rfind("float_", 0) == 0;
      std::fprintf(stderr, "| %s | %s | %.1f | %.3f |\n", float_message ? "%d %s %.3f" : "%d %d %s",
                   row.label.c_str(), ns, floor > 0 ? ns / floor : 0.0);
    }
  }

  // Lines per second of all threads together, and the voluntary context switches per 1000 lines,
  // for ORVIX_INFO and spdlog's "{}" call on the message with a floating-point argument.
  void printFloatThreadTable() {
    std::fprintf(stderr,
                 "\nThreads logging the %%.3f message: lines per second (all threads) and "
                 "voluntary context switches per 1000 lines, medians\n");
    std::fprintf(stderr,
                 "\n| threads | ORVIX_INFO lines/s | spdlog {} lines/s | ORVIX_INFO / spdlog "
                 "{} | ORVIX_INFO switches per 1000 | spdlog {} switches per 1000 |\n");
    std::fprintf(stderr, "|---:|---:|---:|---:|---:|---:|\n");
    for (const int threads : {1, 2, 4, 8}) {
      const std::string suffix = "/real_time/threads:" + std::to_string(threads);
      const double ours = median("mt_float_ours" + suffix);
      const double spdlog = median("mt_float_spdlog" + suffix);
      if (ours <= 0 || spdlog <= 0) continue;
      std::fprintf(stderr, "| %d | %.0f | %.0f | %.3f | %.2f | %.2f |\n", threads, 1e9 / ours,
                   1e9 / spdlog, spdlog / ours, medianSwitches("mt_float_ours" + suffix),
                   medianSwitches("mt_float_spdlog" + suffix));
    }
  }

  double medianSwitches(const std::string& name) const {
    auto it = switches_.find(name);
    if (it == switches_.end() || it->second.empty()) return -1;
    return medianOf(it->second);
  }

  void printForkTable() const {
    const double ours = forkFigure("fork_ours", "fork_us", false);
    const double floor = forkFigure("fork_floor", "fork_us", false);
    if (ours < 0 || floor < 0) return;
    struct Column {
      const char* counter;
      bool largest;
    };
    const Column columns[] = {{"fork_us", false},
                              {"fork_wait_us", false},
                              {"slowest_fork_us", true},
                              {"cpu_ns_per_line", false},
                              {"lines_per_ms", false}};
    std::fprintf(stderr,
                 "\nfork() while %d threads log, %d forks per child process, one child per "
                 "logger and repetition (%zu each)\n",
                 kForkLoggingThreads, forks_per_child, forks_.at("fork_ours").size());
    std::fprintf(stderr,
                 "\n| logger in the child | fork() us | fork() + waitpid us | slowest fork() "
                 "us | logging CPU ns per line | lines per ms |\n");
    std::fprintf(stderr, "|---|---:|---:|---:|---:|---:|\n");
    const std::pair<const char*, const char*> loggers[] = {
        {"fork_ours", "ORVIX_INFO"}, {"fork_floor", "floor: vsnprintf + spdlog plain call"}};
    for (const auto& [name, label] : loggers) {
      std::fprintf(stderr, "| %s |", label);
      for (const Column& c : columns) {
        std::fprintf(stderr, " %.1f |", forkFigure(name, c.counter, c.largest));
      }
      std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "| ORVIX_INFO / floor |");
    for (const Column& c : columns) {
      const double base = forkFigure("fork_floor", c.counter, c.largest);
      std::fprintf(stderr, " %.3f |",
                   base > 0 ? forkFigure("fork_ours", c.counter, c.largest) / base : 0.0);
    }
    std::fprintf(stderr,
                 "\n\nMedians over the children, but the slowest fork() of them all. fork() is "
                 "timed in the forking thread from the call to its return in the parent (fork "
                 "handlers included); the child exits at once.\n");
  }

  void printExitTable() const {
    if (exits_.empty()) return;
    std::fprintf(stderr,
                 "\n~Logger while threads log back to back: one child process per repetition, "
                 "the destructor timed between two atexit handlers\n");
    std::fprintf(stderr, "\n| logging threads | children | median ms | slowest ms | gave up |\n");
    std::fprintf(stderr, "|---:|---:|---:|---:|---:|\n");
    for (const auto& [threads, ms] : exits_) {
      const auto gave_up =
          std::count_if(ms.begin(), ms.end(), [](double m) { return m >= kExitGaveUpMs; });
      std::fprintf(stderr, "| %d | %zu | %.3f | %.3f | %td |\n", threads, ms.size(), medianOf(ms),
                   *std::max_element(ms.begin(), ms.end()), gave_up);
    }
    std::fprintf(stderr,
                 "\nGave up: the destructor took its whole 250 ms and left the backend alive.\n");
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, std::vector<double>> switches_;
  std::map<std::string, std::vector<benchmark::UserCounters>> forks_;
  std::map<int, std::vector<double>> exits_;
  bool failed_ = false;
};

void registerAll() {
  benchmark::RegisterBenchmark("floor", runCase<Floor>);
  benchmark::RegisterBenchmark("ours_info", runCase<OursInfo>);
  benchmark::RegisterBenchmark("ours_warn", runCase<OursWarn>);
  benchmark::RegisterBenchmark("log_info", runCase<LogInfo>);
  benchmark::RegisterBenchmark("spdlog_sprintf", runCase<SpdlogSprintf>);
  benchmark::RegisterBenchmark("spdlog_braces", runCase<SpdlogBraces>);
  benchmark::RegisterBenchmark("printf_fflush", runCase<PrintfFlush>);
  benchmark::RegisterBenchmark("printf_stamped", runCase<PrintfStamped>);
  benchmark::RegisterBenchmark("boost_log", runCase<BoostLog>);
  benchmark::RegisterBenchmark("log4cxx", runCase<Log4cxx>);
  benchmark::RegisterBenchmark("float_printf_stamped", runCase<FloatPrintfStamped>);
  benchmark::RegisterBenchmark("float_ours_info", runCase<FloatOursInfo>);
  benchmark::RegisterBenchmark("float_spdlog_braces", runCase<FloatSpdlogBraces>);
  benchmark::RegisterBenchmark("float_spdlog_sprintf", runCase<FloatSpdlogSprintf>);
  benchmark::RegisterBenchmark("float_boost_log", runCase<FloatBoostLog>);
  benchmark::RegisterBenchmark("float_log4cxx", runCase<FloatLog4cxx>);
  benchmark::RegisterBenchmark("debug_floor", runCase<DebugFloor>);
  benchmark::RegisterBenchmark("ours_debug", runCase<OursDebug>);
  benchmark::RegisterBenchmark("empty_loop", runCase<EmptyLoop>);
  benchmark::RegisterBenchmark("statement_dropped", runCase<StatementDropped>);
  benchmark::RegisterBenchmark("statement_dropped_after_warn", runCase<StatementDroppedAfterWarn>);
  benchmark::RegisterBenchmark("statement_removed", runCompiledOut);
  benchmark::RegisterBenchmark("every_n_suppressed", runCase<EveryNSuppressed>);
  benchmark::RegisterBenchmark("first_n_suppressed", runCase<FirstNSuppressed>);
  benchmark::RegisterBenchmark("steady_clock", runCase<SteadyClockRead>);
  benchmark::RegisterBenchmark("every_sec_suppressed", runCase<EverySecSuppressed>);
  benchmark::RegisterBenchmark("glog_vlog_off", runCase<GlogVlogOff>);
  benchmark::RegisterBenchmark("drop_floor", runCase<DropFloor>);
  benchmark::RegisterBenchmark("ours_dropped", runCase<OursDropped>);
  benchmark::RegisterBenchmark("ours_dropped_ref", runCase<OursDroppedRef>);
  for (const int threads : {1, 2, 4, 8}) {
    benchmark::RegisterBenchmark("mt_floor", runThreaded<Floor>)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("mt_ours", runThreaded<OursInfo>)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("mt_float_ours", runThreaded<FloatOursInfo>)
        ->Threads(threads)
        ->UseRealTime();
    benchmark::RegisterBenchmark("mt_float_spdlog", runThreaded<FloatSpdlogBraces>)
        ->Threads(threads)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("first_call_idle0", runFirstCall<0>)->UseManualTime();
  benchmark::RegisterBenchmark("first_call_idle1000", runFirstCall<1000>)->UseManualTime();
  benchmark::RegisterBenchmark("fork_ours", runForkRow<ForkLogger::Ours>)->Iterations(1);
  benchmark::RegisterBenchmark("fork_floor", runForkRow<ForkLogger::Floor>)->Iterations(1);
  benchmark::RegisterBenchmark("exit_threads4", runExitRow<kExitThreadCounts[0]>)->Iterations(1);
  benchmark::RegisterBenchmark("exit_threads8", runExitRow<kExitThreadCounts[1]>)->Iterations(1);
  benchmark::RegisterBenchmark("exit_threads16", runExitRow<kExitThreadCounts[2]>)->Iterations(1);
  benchmark::RegisterBenchmark("exit_threads32", runExitRow<kExitThreadCounts[3]>)->Iterations(1);
}

}  // namespace
}  // namespace orvix::bench

int main(int argc, char** argv) {
  // A child of the fork row goes no further: below, the logger is built, and with it come its
  // fork handlers.
  constexpr std::size_t kChildFlagLength = sizeof orvix::bench::kForkChildFlag - 1;
  if (argc == 2 && std::strncmp(argv[1], orvix::bench::kForkChildFlag, kChildFlagLength) == 0) {
    return orvix::bench::forkChildMain(argv[1] + kChildFlagLength);
  }
  constexpr std::size_t kExitFlagLength = sizeof orvix::bench::kExitChildFlag - 1;
  if (argc == 2 && std::strncmp(argv[1], orvix::bench::kExitChildFlag, kExitFlagLength) == 0) {
    return orvix::bench::exitChildMain(argv[1] + kExitFlagLength);
  }
  orvix::bench::forks_per_child = orvix::bench::forksPerChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvix::bench::floorInit();
  orvix::Logger::Instance();
  orvix::bench::registerAll();
  orvix::bench::TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.failed() ? 1 : 0;
}
