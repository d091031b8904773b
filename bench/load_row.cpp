// The load row: what dlopen of a plugin costs a host that already runs threads, for a plugin
// that links OrvixBase against the same plugin on plain spdlog. Each load is timed in a fresh
// process (this program started again), which first starts its threads and waits until all of
// them run: idle ones, blocked on a pipe, or busy ones that spin. Medians of the processes, the
// two plugins alternating; the table goes to standard output.
// Usage: orvix_load_row <ours plugin> <spdlog plugin> [processes per cell]
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kChildFlag = "--load-child";

// In the child: starts `threads` threads, loads `plugin` once they all run, prints the
// microseconds dlopen took.
int child(const char* plugin, int threads, bool busy) {
  int idle[2];
  if (::pipe(idle) != 0) return 2;
  std::atomic<int> running{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      running.fetch_add(1);
      if (busy) {
        while (!stop.load(std::memory_order_relaxed)) {
        }
      } else {
        char byte;
        static_cast<void>(::read(idle[0], &byte, 1));
      }
    });
  }
  while (running.load() != threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  void* const handle = ::dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
  const auto end = std::chrono::steady_clock::now();
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 2;
  }
  std::printf("%.1f\n", std::chrono::duration<double, std::micro>(end - start).count());
  std::fflush(stdout);
  // The process ends without unloading anything or joining the pool.
  ::_exit(0);
}

// Runs one child and returns what it printed, or a negative number.
double timeOneLoad(const char* self, const char* plugin, int threads, bool busy) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    const std::string count = std::to_string(threads);
    ::execl(self, self, kChildFlag, plugin, count.c_str(), busy ? "busy" : "idle",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char text[64] = {};
  const ssize_t length = ::read(out[0], text, sizeof text - 1);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (length <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(text);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kChildFlag) == 0) {
    return child(argv[2], std::atoi(argv[3]), std::strcmp(argv[4], "busy") == 0);
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <ours plugin> <spdlog plugin> [processes per cell]\n",
                 argv[0]);
    return 2;
  }
  const int processes = argc > 3 ? std::atoi(argv[3]) : 21;
  std::printf("\n| host threads | OrvixBase, idle host (ms) | spdlog (ms) | ratio | OrvixBase, "
              "busy host (ms) | spdlog (ms) | ratio |\n|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const int threads : {0, 4, 16, 64}) {
    std::printf("| %d |", threads);
    for (const bool busy : {false, true}) {
      std::vector<double> ours;
      std::vector<double> plain;
      for (int i = 0; i < processes; ++i) {
        const double a = timeOneLoad(argv[0], argv[1], threads, busy);
        const double b = timeOneLoad(argv[0], argv[2], threads, busy);
        if (a < 0 || b < 0) {
          std::fprintf(stderr, "a load failed\n");
          return 1;
        }
        ours.push_back(a);
        plain.push_back(b);
      }
      const double mo = median(ours) / 1000;
      const double mp = median(plain) / 1000;
      std::printf(" %.2f | %.2f | %.2f |", mo, mp, mo / mp);
    }
    std::printf("\n");
  }
  std::printf("\nMedians of %d fresh processes per cell, the two plugins alternating; dlopen timed "
              "once the host's threads all run.\n",
              processes);
  return 0;
}
