// Runs one of the reliability helper programs as a child process with a chosen standard output,
// and hands back what it wrote and how it ended. POSIX only.
#ifndef ORVIX_TESTS_RELIABILITY_CHILD_PROCESS_H_
#define ORVIX_TESTS_RELIABILITY_CHILD_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvix::test {

// Where the child's standard output goes. Standard error is always a pipe to the parent.
enum class ChildStdout {
  Pipe,     // a pipe the parent reads
  Closed,   // file descriptor 1 closed before the program starts
  DevFull,  // /dev/full: every write fails with ENOSPC
};

struct ChildResult {
  int exitCode = -1;  // set when the child exited
  int signal = 0;     // set when a signal ended it
  bool hung = false;  // still running at the deadline, then killed
  std::string err;    // everything written to standard error
  bool exitedCleanly() const { return !hung && signal == 0 && exitCode == 0; }
  std::string describe() const;  // for assertion messages
};

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, ChildStdout out);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The read end of the stdout pipe (ChildStdout::Pipe only), for tests that hold off reading.
  int stdoutFd() const { return out_; }

  // Reads standard error only, leaving standard output unread, until what it has read holds
  // `text` or `limit` has passed; whether it got there. What it read is kept for finish().
  bool waitForError(const std::string& text, std::chrono::milliseconds limit);

  // Reads standard output (handing each complete line to `onLine`, without its '\n'; a
  // trailing piece without one is handed over with `terminated` false) and standard error
  // until both close, then waits for the child to end. A child that has not closed them within
  // `deadlineSeconds` is taken to hang and killed; the limit is far above any normal run.
  ChildResult finish(const std::function<void(const std::string& line, bool terminated)>& onLine,
                     int deadlineSeconds = 240);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string errRead_;  // standard error read by waitForError
};

// Convenience: runs the child to its end with stdout on a pipe and collects its lines.
// A line that ends without '\n' is marked "<unterminated>". `deadlineSeconds` as for finish().
ChildResult runChild(const std::vector<std::string>& argv, std::vector<std::string>& lines,
                     int deadlineSeconds = 240);

// Whether this build runs under ThreadSanitizer.
bool underThreadSanitizer();

// Under ThreadSanitizer, adds `option` ("name=value") to TSAN_OPTIONS for the children started
// afterwards; elsewhere does nothing.
void addThreadSanitizerOption(const char* option);

// Why a test that forks hundreds of times while threads write to standard output cannot pass
// reliably in this build, or null if it can: GCC 12's AddressSanitizer runtime keeps locks of its
// own across a fork (its interceptor for fflush takes one), so a child may inherit one that a
// thread of the parent held and hang in the runtime, about once in a few thousand forks.
const char* whyForkStressCannotRun();

}  // namespace orvix::test

#endif  // ORVIX_TESTS_RELIABILITY_CHILD_PROCESS_H_
