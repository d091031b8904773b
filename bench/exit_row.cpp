// The exit row's two halves: the child whose threads log while it exits, and the parent side that
// starts it and reads its figure from a pipe. The child is this program started again through
// /proc/self/exe, so that it begins with no logger built.
#include "exit_row.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fork_row.h"
#include "message.h"
#include "orvix/Logger.h"

namespace orvix::bench {
namespace {

// Long enough for every logging thread to be running, and queued on the sink, before the exit.
constexpr std::chrono::milliseconds kLogging{50};

// Written by the handler that runs first, read by the one that runs last, both on the exiting
// thread.
std::chrono::steady_clock::time_point exitBegan;
int figureOut = -1;

void beforeTheDestructor() { exitBegan = std::chrono::steady_clock::now(); }

void afterTheDestructor() {
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exitBegan)
          .count();
  ::dprintf(figureOut, "%.3f\n", ms);
}

[[noreturn]] void logForEver() {
  for (;;) ORVIX_INFO(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
}

}  // namespace

int exitChildMain(const char* arguments) {
  int threads = 0;
  if (std::sscanf(arguments, "%d,%d", &threads, &figureOut) != 2 || threads <= 0 || figureOut < 0) {
    std::fprintf(stderr, "exit row: bad child arguments \"%s\"\n", arguments);
    return 2;
  }
  // Handlers run in the reverse order of their registration, the logger's destructor among
  // them, registered when it is built.
  std::atexit(afterTheDestructor);
  Logger::Instance();
  std::atexit(beforeTheDestructor);
  // Never joined: they are still logging when the process exits, as a host's workers may be.
  for (int i = 0; i < threads; ++i) std::thread(logForEver).detach();
  std::this_thread::sleep_for(kLogging);
  return 0;
}

bool measureExit(int threads, double& ms, std::string& error) {
  std::string reply;
  if (!runRowChild(std::string(kExitChildFlag) + std::to_string(threads) + ",", "exit", reply,
                   error)) {
    return false;
  }
  if (std::sscanf(reply.c_str(), "%lf", &ms) != 1) {
    error = "the exit row's child sent no figure";
    return false;
  }
  return true;
}

}  // namespace orvix::bench
