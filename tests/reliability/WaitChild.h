// Waiting for a forked child with a limit, for the helper programs that fork. POSIX only.
#ifndef ORVIX_TESTS_RELIABILITY_WAIT_CHILD_H_
#define ORVIX_TESTS_RELIABILITY_WAIT_CHILD_H_

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace orvix::test {

// Waits at most `limit` for child `pid` to end and leaves its wait status in `status`. A child
// still running then is killed and reaped, and the result is false.
inline bool waitWithin(pid_t pid, std::chrono::milliseconds limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace orvix::test

#endif  // ORVIX_TESTS_RELIABILITY_WAIT_CHILD_H_
