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

pid_t waitForChild(pid_t pid, int& status) {
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited;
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
  int pipe_ends[2] = {-1, -1};
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is built before the fork: between fork and exec it may only make
  // async-signal-safe calls.
  std::string argument = kExitChildFlag;
  argument += std::to_string(threads) + "," + std::to_string(pipe_ends[1]);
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
  // The child writes once, at its very end; end of file comes when it exits.
  std::string reply;
  char buffer[64];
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
    error = "the exit row's child failed";
    return false;
  }
  if (std::sscanf(reply.c_str(), "%lf", &ms) != 1) {
    error = "the exit row's child sent no figure";
    return false;
  }
  return true;
}

}  // namespace orvix::bench
