// The fork row's two halves: the child that logs and forks, and the parent side that starts it
// and reads its figures from a pipe. The child is this program started again through
// /proc/self/exe, so that it begins with no logger built and no fork handlers registered.
#include "fork_row.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "floor.h"
#include "message.h"
#include "orvix/Logger.h"

namespace orvix::bench {
namespace {

// Long enough for every logging thread to be running, and the sinks past their first lines,
// before anything is counted.
constexpr std::chrono::milliseconds kWarmUp{20};

enum Phase : int { kWarmingUp, kCounting, kStopping };
std::atomic<int> phase{kWarmingUp};

// Both write the same line from the same arguments, through printf-style formatting, and both
// calls cross a library boundary.
void oursLine() { ORVIX_INFO(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer); }
void floorLine() { floorLog(spdlog::level::info, kFormat, kRequest, kMicros, kPeer); }

double threadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double microsSince(std::chrono::steady_clock::time_point start,
                   std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double, std::micro>(end - start).count();
}

struct Tally {
  double cpu_ns = 0;
  long lines = 0;
};

// CPU time and lines are taken over the same span of this thread's own, so that the thread's
// late look at the phase skews neither.
void logUntilStopped(void (*line)(), Tally& tally) {
  while (phase.load(std::memory_order_relaxed) == kWarmingUp) line();
  const double start = threadCpuNs();
  long lines = 0;
  for (; phase.load(std::memory_order_relaxed) == kCounting; ++lines) line();
  tally.cpu_ns = threadCpuNs() - start;
  tally.lines = lines;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

pid_t waitForChild(pid_t pid, int& status) {
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited;
}

// The grandchildren exit at once, so every waitpid returns within the fork's own time. Returns
// 0, or the errno of the fork or waitpid that failed.
int forkRepeatedly(int forks, std::vector<double>& fork_us, std::vector<double>& fork_wait_us) {
  for (int i = 0; i < forks; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    if (pid < 0) return errno;
    const auto forked = std::chrono::steady_clock::now();
    int status = 0;
    if (waitForChild(pid, status) != pid) return errno;
    const auto waited = std::chrono::steady_clock::now();
    fork_us.push_back(microsSince(start, forked));
    fork_wait_us.push_back(microsSince(start, waited));
  }
  return 0;
}

}  // namespace

int forkChildMain(const char* arguments) {
  char name[16] = {};
  int forks = 0;
  int out = -1;
  if (std::sscanf(arguments, "%15[a-z],%d,%d", name, &forks, &out) != 3 || forks <= 0 || out < 0) {
    std::fprintf(stderr, "fork row: bad child arguments \"%s\"\n", arguments);
    return 2;
  }
  void (*line)() = nullptr;
  if (std::strcmp(name, "ours") == 0) {
    Logger::Instance();  // registers the fork handlers
    line = oursLine;
  } else if (std::strcmp(name, "floor") == 0) {
    floorInit();
    line = floorLine;
  } else {
    std::fprintf(stderr, "fork row: unknown logger \"%s\"\n", name);
    return 2;
  }

  std::vector<Tally> tallies(kForkLoggingThreads);
  std::vector<std::thread> threads;
  threads.reserve(tallies.size());
  for (Tally& tally : tallies) threads.emplace_back(logUntilStopped, line, std::ref(tally));
  std::this_thread::sleep_for(kWarmUp);

  std::vector<double> fork_us;
  std::vector<double> fork_wait_us;
  fork_us.reserve(static_cast<std::size_t>(forks));
  fork_wait_us.reserve(static_cast<std::size_t>(forks));
  phase.store(kCounting, std::memory_order_relaxed);
  const auto start = std::chrono::steady_clock::now();
  const int fork_error = forkRepeatedly(forks, fork_us, fork_wait_us);
  const auto end = std::chrono::steady_clock::now();
  phase.store(kStopping, std::memory_order_relaxed);
  for (std::thread& thread : threads) thread.join();

  if (fork_error != 0) {
    ::dprintf(out, "error fork or waitpid failed: %s\n", std::strerror(fork_error));
    return 1;
  }
  double cpu_ns = 0;
  long lines = 0;
  for (const Tally& tally : tallies) {
    cpu_ns += tally.cpu_ns;
    lines += tally.lines;
  }
  if (lines == 0) {
    ::dprintf(out, "error the logging threads wrote no line while the forks ran\n");
    return 1;
  }
  const double wall_ms = microsSince(start, end) / 1e3;
  ::dprintf(out, "%.3f %.3f %.3f %.3f %.3f\n", median(fork_us), median(fork_wait_us),
            *std::max_element(fork_us.begin(), fork_us.end()), cpu_ns / static_cast<double>(lines),
            static_cast<double>(lines) / wall_ms);
  return 0;
}

bool runRowChild(std::string argument, const char* row, std::string& reply, std::string& error) {
  int pipe_ends[2] = {-1, -1};
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is built before the fork: between fork and exec it may only make
  // async-signal-safe calls.
  argument += std::to_string(pipe_ends[1]);
  std::string program = "orvix_bench";
  char* const child_argv[] = {program.data(), argument.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid == 0) {
    // The write end alone stays open across the exec.
    if (::fcntl(pipe_ends[1], F_SETFD, 0) == 0) ::execv("/proc/self/exe", child_argv);
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(pipe_ends[0]);
    return false;
  }
  // The child writes once, at its end; end of file comes when it exits.
  reply.clear();
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      reply.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_ends[0]);
  int status = 0;
  const bool exited = waitForChild(pid, status) == pid && WIFEXITED(status);
  if (!exited || WEXITSTATUS(status) != 0) {
    error = std::string("the ") + row + " row's child failed";
    if (reply.rfind("error ", 0) == 0) error += ": " + reply.substr(6);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  return true;
}

bool measureForks(ForkLogger logger, int forks, ForkFigures& figures, std::string& error) {
  std::string argument = kForkChildFlag;
  argument += logger == ForkLogger::Ours ? "ours" : "floor";
  argument += "," + std::to_string(forks) + ",";
  std::string reply;
  if (!runRowChild(argument, "fork", reply, error)) return false;
  if (std::sscanf(reply.c_str(), "%lf %lf %lf %lf %lf", &figures.fork_us, &figures.fork_wait_us,
                  &figures.slowest_fork_us, &figures.cpu_ns_per_line, &figures.lines_per_ms) != 5) {
    error = "the fork row's child sent no figures";
    return false;
  }
  return true;
}

}  // namespace orvix::bench
