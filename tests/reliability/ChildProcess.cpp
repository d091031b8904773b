/*
 * Starts a program with posix_spawn and collects its output through pipes. The constructor wires
 * the child's descriptors and keeps the read ends; waitForError() may then read standard error
 * alone, and finish() drains what is left, reaps the child and reports how it ended. Text that
 * waitForError() has taken sits in errRead_, from which finish() starts its result. A descriptor
 * or pid of -1 means there is nothing left to close or reap, and the destructor relies on that.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace orvix::test {
namespace {

// The posix_spawn family returns its error number instead of setting errno, so `rc` itself goes to
// strerror.
void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

// Close-on-exec keeps the pipes' original descriptors out of the spawned program; the copies that
// dup2 makes on 1 and 2 lack the flag and stay open.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

}  // namespace

std::string ChildResult::describe() const {
  // `hung` is tested first because a child killed at the deadline normally carries SIGKILL in
  // `signal` as well.
  std::string text = hung          ? std::string("hung, killed at the deadline")
                     : signal != 0 ? "killed by signal " + std::to_string(signal)
                                   : "exit code " + std::to_string(exitCode);
  if (!err.empty()) text += "; stderr:\n" + err;
  return text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildStdout out) {
  int errPipe[2];
  makePipe(errPipe);
  int outPipe[2] = {-1, -1};

  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  switch (out) {
    case ChildStdout::Pipe:
      makePipe(outPipe);
      check(posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1), "adddup2");
      break;
    case ChildStdout::Closed:
      check(posix_spawn_file_actions_addclose(&actions, 1), "addclose");
      break;
    case ChildStdout::DevFull:
      check(posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0), "addopen");
      break;
  }
  check(posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2), "adddup2");

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] has to be a usable path. Passing environ hands on
  // what addThreadSanitizerOption() has set.
  const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);
  // While the parent holds a write end, the read end never reports end of file, and finish() would
  // wait until its deadline.
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  err_ = errPipe[0];
  out_ = outPipe[0];
  check(rc, "posix_spawn");
}

ChildProcess::~ChildProcess() {
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
  if (pid_ > 0) {
    // Only reached when finish() was not: do not leave the child behind.
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::waitForError(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[4096];
  // The search covers all text gathered so far, so a match split over two reads is found.
  while (errRead_.find(text) == std::string::npos) {
    if (err_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{err_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready <= 0) continue;
    const ssize_t n = ::read(err_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(err_);
      err_ = -1;
      // Back to the loop condition, which finds the text still absent; the -1 then makes the call
      // return false.
      continue;
    }
    errRead_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

ChildResult ChildProcess::finish(
    const std::function<void(const std::string& line, bool terminated)>& onLine,
    int deadlineSeconds) {
  ChildResult result;
  result.err = errRead_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
  std::string pending;
  char chunk[65536];
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever, so a passed deadline becomes 0: one last
    // look without blocking.
    const int ready = ::poll(
        fds, count, static_cast<int>(std::max(left, std::chrono::milliseconds::zero()).count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (ready == 0) {
      result.hung = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      // Any event counts, not just POLLIN: a closed write end may show up as POLLHUP alone, and
      // the read then returns 0.
      if (fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      const bool isOut = fds[k].fd == out_;
      if (n <= 0) {
        ::close(fds[k].fd);
        (isOut ? out_ : err_) = -1;
        continue;
      }
      if (!isOut) {
        result.err.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      // With "ab\ncd" pending, "ab" is handed over, `start` becomes 3, and the erase leaves "cd"
      // for the next chunk to complete.
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
           start = end + 1) {
        onLine(pending.substr(start, end - start), true);
      }
      pending.erase(0, start);
    }
  }
  if (!pending.empty()) onLine(pending, false);

  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // The pid is reaped and the system may reuse it, so the destructor must not signal it.
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

ChildResult runChild(const std::vector<std::string>& argv, std::vector<std::string>& lines,
                     int deadlineSeconds) {
  ChildProcess child(argv, ChildStdout::Pipe);
  return child.finish(
      [&](const std::string& line, bool terminated) {
        lines.push_back(terminated ? line : "<unterminated>" + line);
      },
      deadlineSeconds);
}

bool underThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
#  define ORVIX_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define ORVIX_TSAN 1
#  endif
#endif
#if defined(ORVIX_TSAN)
  return true;
#else
  return false;
#endif
}

void addThreadSanitizerOption(const char* option) {
  if (!underThreadSanitizer()) return;
  const char* const options = std::getenv("TSAN_OPTIONS");
  // Options are joined with a colon: "a=1" already set and "b=2" added give "a=1:b=2".
  const std::string added =
      (options != nullptr ? std::string(options) + ":" : std::string()) + option;
  ::setenv("TSAN_OPTIONS", added.c_str(), 1);
}

const char* whyForkStressCannotRun() {
#if defined(__SANITIZE_ADDRESS__)
#  define ORVIX_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ORVIX_ASAN 1
#  endif
#endif
#if defined(ORVIX_ASAN)
  return "AddressSanitizer's runtime keeps its own locks across a fork: a child may hang in it";
#else
  return nullptr;
#endif
}

}  // namespace orvix::test
