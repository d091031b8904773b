// Helper program for the reliability tests: a host as users write them, whose own fork handlers,
// thread pools and forking threads meet the logger's calls. Each scenario writes what the test
// checks to standard output; problems the program sees itself go to standard error and make it
// exit with 1. A forked child that has not ended 5 s after its fork is killed and reported.
//
//   host_threads handler-mutex <before|after> <children>
//       4 workers log, each call under a mutex of the host's that its prepare handler takes
//       (registered before or after the logger is built); forks <children> times
//   host_threads handler-pool <before|after> <children>
//       the host's prepare handler stops and joins its pool of 4 logging workers, its parent
//       handler starts them again; forks <children> times
//   host_threads concurrent-forks <before|after> <threads> <forks>
//       <threads> threads fork <forks> times each, at once; the host's prepare handler logs
//   host_threads slow-reader <children> <log|exit> <padding>
//       4 workers log lines padded by <padding> characters into a reader that is slow or does
//       not read at all yet; each fork comes while one of them is blocked in write(2); the
//       children log a line and exit, or only exit. "forks done" on standard error when the
//       last child has ended
//   host_threads cancel-blocked
//       cancels a thread blocked in write(2) inside a log call, "cancelled" on standard error,
//       then logs from the main thread
//   host_threads cancel-during-fork
//       cancels a thread that logs while a fork is in the host's prepare handler, then logs
//   host_threads cancel-exit-wait
//       a thread calls exit(0) while another is blocked in write(2) inside a log call, and is
//       cancelled as the exit begins, so that the cancellation is due throughout the exit's wait
//       for that call; "the exit went on" on standard error once the wait is over
//
// Every child logs "child <label>" and calls exit(0); workers log "worker t=<t> i=<i>"; the
// cancel scenarios' looping thread logs "loop n=<n>" and a padding.
#include <orvix/Logger.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChildLeaks.h"
#include "Racers.h"
#include "WaitChild.h"

namespace {

using orvix::Logger;

constexpr auto kChildLimit = std::chrono::seconds(5);
constexpr int kWorkers = 4;

std::atomic<int> failures{0};
std::atomic<int> hungChildren{0};

void fail(const std::string& what) {
  std::fprintf(stderr, "host_threads: %s\n", what.c_str());
  failures.fetch_add(1);
}

// Straight to standard error, bypassing stdio, so that the test sees it at once.
void say(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The system call that thread `tid` of this process sits in, as /proc shows it: the number and
// the arguments in hexadecimal, or "running".
std::string systemCallOf(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string call;
  std::getline(in, call);
  return call;
}

// Whether thread `tid` sits in write(2) on standard output: with a reader that does not keep up,
// it is blocked there inside a log call, holding the sink's lock.
bool writingStdout(pid_t tid) {
  static const std::string writeToStdout = std::to_string(SYS_write) + " 0x1 ";
  return systemCallOf(tid).rfind(writeToStdout, 0) == 0;
}

// Sleeps between its looks: the threads it waits for may need this thread's CPU.
template <typename Done>
bool waitUntil(Done done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// For what a thread that runs is certain to get to; the test's own deadline bounds it.
template <typename Done>
void waitUntil(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Forks a child that logs "child <label>" (or nothing) and exits, and waits for it.
void forkChild(const std::string& label, bool childLogs) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    fail("fork failed");
    return;
  }
  if (pid == 0) {
    orvix::test::inForkedChild = true;
    if (childLogs) ORVIX_ERROR("child %s", label.c_str());
    std::exit(0);
  }
  int status = 0;
  if (!orvix::test::waitWithin(pid, kChildLimit, status)) {
    fail("child " + label + " hung, killed after 5 s");
    hungChildren.fetch_add(1);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("child " + label + " ended with status " + std::to_string(status));
  }
}

// The host's worker threads: each logs "worker t=<t> i=<i>" until stopped, i going on across
// restarts, so that a line lost or repeated shows. With a guard, each call is made under it.
class Workers {
 public:
  Workers(std::size_t padding, std::mutex* guard) : guard_(guard) {
    if (padding > 0) padding_ = " " + std::string(padding, 'p');
  }
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void start() {
    stop_ = false;
    for (int t = 0; t < kWorkers; ++t) threads_.emplace_back([this, t] { run(t); });
  }
  void stop() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  void waitUntilLogging() const {
    for (const Slot& slot : slots_) {
      waitUntil([&slot] { return slot.next.load() != 0; });
    }
  }
  bool oneIsWritingStdout() const {
    for (const Slot& slot : slots_) {
      if (slot.tid.load() != 0 && writingStdout(slot.tid.load())) return true;
    }
    return false;
  }

 private:
  struct Slot {
    std::atomic<long> next{0};
    std::atomic<pid_t> tid{0};
  };

  void run(int t) {
    Slot& slot = slots_[static_cast<std::size_t>(t)];
    slot.tid = currentThreadId();
    // At least one line from every worker, however late the scheduler starts it: the tests
    // expect a line of each.
    do {
      const long i = slot.next.load();
      if (guard_ != nullptr) {
        const std::lock_guard<std::mutex> lock(*guard_);
        ORVIX_INFO("worker t=%d i=%ld%s", t, i, padding_.c_str());
      } else {
        ORVIX_INFO("worker t=%d i=%ld%s", t, i, padding_.c_str());
      }
      slot.next = i + 1;
    } while (!stop_.load());
  }

  Slot slots_[kWorkers];
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::string padding_;
  std::mutex* const guard_;
};

// Registers the host's handlers before the logger is built, so that glibc runs its prepare
// handler after the library's, or after, so that it runs before.
template <typename Register>
void buildLogger(const std::string& when, Register registerHandlers) {
  if (when == "before") registerHandlers();
  Logger::Instance();
  if (when == "after") registerHandlers();
}

void atfork(void (*prepare)(), void (*parent)(), void (*child)()) {
  if (::pthread_atfork(prepare, parent, child) != 0) fail("pthread_atfork failed");
}

void forkOneAfterAnother(int children) {
  for (int k = 0; k < children && hungChildren.load() == 0; ++k) {
    forkChild("k=" + std::to_string(k), true);
  }
}

// A mutex that the host's threads hold while they log, which its prepare handler takes so that
// none of them is in the middle of its work at the fork.
std::mutex hostMutex;

int handlerMutex(const std::string& when, int children) {
  buildLogger(when, [] {
    atfork([] { hostMutex.lock(); }, [] { hostMutex.unlock(); }, [] { hostMutex.unlock(); });
  });
  Workers workers(0, &hostMutex);
  workers.start();
  workers.waitUntilLogging();
  forkOneAfterAnother(children);
  return 0;
}

// A pool that the host's prepare handler winds down, so that the child inherits no thread's
// half-done work, and its parent handler starts again.
Workers* pool = nullptr;

int handlerPool(const std::string& when, int children) {
  buildLogger(when, [] { atfork([] { pool->stop(); }, [] { pool->start(); }, nullptr); });
  Workers workers(0, nullptr);
  pool = &workers;
  workers.start();
  workers.waitUntilLogging();
  forkOneAfterAnother(children);
  return 0;
}

// Which thread is forking, for the prepare handler's line.
thread_local int forkingThread = -1;
thread_local int forkingChild = -1;

int concurrentForks(const std::string& when, int threadCount, int forks) {
  buildLogger(when, [] {
    atfork([] { ORVIX_INFO("prepare t=%d k=%d", forkingThread, forkingChild); }, nullptr, nullptr);
  });
  // Sleeps once it has spun briefly: the threads still forking need the CPUs.
  orvix::test::RoundBarrier round(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      forkingThread = t;
      for (int k = 0; k < forks; ++k) {
        // Each round starts on every thread at once, so that all the forks overlap, not only
        // the first ones. After 3 children that hung the threads only go through the rounds.
        round.arriveAndWait();
        if (hungChildren.load() >= 3) continue;
        forkingChild = k;
        const std::string label = "t=" + std::to_string(t) + " k=" + std::to_string(k);
        forkChild(label, true);
        ORVIX_INFO("forked %s", label.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return 0;
}

int slowReader(int children, bool childLogs, std::size_t padding) {
  Logger::Instance();
  // Not waiting until every worker has logged: the sink's lock is not fair, and with a reader
  // this slow one worker may hold it for seconds.
  Workers workers(padding, nullptr);
  workers.start();
  for (int k = 0; k < children && hungChildren.load() == 0; ++k) {
    if (!waitUntil([&] { return workers.oneIsWritingStdout(); }, std::chrono::seconds(10))) {
      fail("no worker blocked on standard output: the reader is not slow");
      break;
    }
    forkChild("k=" + std::to_string(k), childLogs);
  }
  say("forks done\n");
  workers.stop();
  return 0;
}

// The cancel scenarios' looping thread: logs "loop n=<n>" with some padding for ever.
std::atomic<pid_t> victimId{0};
std::atomic<long> victimLines{0};

void* victim(void*) {
  victimId = currentThreadId();
  const std::string padding(200, 'c');
  for (long n = 0;; ++n) {
    ORVIX_WARN("loop n=%ld %s", n, padding.c_str());
    victimLines = n + 1;
  }
}

bool startThread(pthread_t& thread, void* (*body)(void*)) {
  if (::pthread_create(&thread, nullptr, body, nullptr) != 0) {
    fail("pthread_create failed");
    return false;
  }
  return true;
}

void cancelVictim(pthread_t thread) {
  if (::pthread_cancel(thread) != 0) fail("pthread_cancel failed");
  void* result = nullptr;
  if (::pthread_join(thread, &result) != 0) fail("pthread_join failed");
  if (result != PTHREAD_CANCELED) fail("the thread was not cancelled");
}

// Starts the looping thread and waits until it is blocked on standard output, which the test
// reads nothing of until it sees "cancelled".
bool startVictimBlockedOnStdout(pthread_t& thread) {
  if (!startThread(thread, victim)) return false;
  if (!waitUntil([] { return victimId.load() != 0 && writingStdout(victimId.load()); },
                 std::chrono::seconds(20))) {
    fail("the thread never blocked on standard output");
    return false;
  }
  return true;
}

int cancelBlocked() {
  Logger::Instance();
  pthread_t thread;
  if (!startVictimBlockedOnStdout(thread)) return 1;
  cancelVictim(thread);
  say("cancelled\n");
  ORVIX_WARN("after cancel");
  return 0;
}

// Set by the host's prepare handler, which then waits until the thread has been cancelled.
std::atomic<bool> preparing{false};
std::atomic<bool> cancelled{false};

int cancelDuringFork() {
  buildLogger("before", [] {
    atfork(
        [] {
          preparing = true;
          if (!waitUntil([] { return cancelled.load(); }, std::chrono::seconds(10))) {
            fail("the prepare handler gave up waiting for the cancel");
          }
        },
        nullptr, nullptr);
  });
  pthread_t thread;
  if (!startThread(thread, victim)) return 1;
  waitUntil([] { return victimLines.load() != 0; });
  std::thread forker([] { forkChild("k=0", true); });
  waitUntil([] { return preparing.load(); });
  cancelVictim(thread);
  cancelled = true;
  forker.join();
  ORVIX_WARN("after cancel");
  return 0;
}

// The thread that exits while the looping one is blocked inside its call: the exit waits for
// that call, 250 ms, sleeping. The thread is cancelled as its exit begins, before the logger's
// part of it, so that the cancellation is due at every step of that wait however the threads are
// scheduled: the wait must not be where it is acted on. The exit's handlers say when it got there
// and when it went on.
class ExitSteps {
 public:
  void reached(int step) {
    const std::lock_guard<std::mutex> lock(mutex_);
    step_ = step;
    changed_.notify_all();
  }
  void waitFor(int step) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return step_ >= step; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int step_ = 0;
};
// Never destroyed: the exit's handlers use it to the end.
ExitSteps& exitSteps = *new ExitSteps;
constexpr int kExitBegan = 1;
constexpr int kCancelSent = 2;
std::chrono::steady_clock::time_point waitBegan;

void* exiter(void*) {
  // Until the exit's first handler: the cancellation must not end the thread before its exit
  // got to the logger.
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
  std::exit(0);
}

int cancelExitWait() {
  // Exit handlers run in the reverse order of their registration: the first runs after the
  // logger's part of the exit, the second just before it.
  std::atexit([] {
    int state = 0;
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    if (std::chrono::steady_clock::now() - waitBegan < std::chrono::milliseconds(250)) {
      say("host_threads: the exit did not wait for the call blocked inside\n");
      ::_exit(1);
    }
    say("the exit went on\n");
    ::pthread_setcancelstate(state, nullptr);
  });
  Logger::Instance();
  std::atexit([] {
    exitSteps.reached(kExitBegan);
    exitSteps.waitFor(kCancelSent);
    waitBegan = std::chrono::steady_clock::now();
    ::pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  });
  pthread_t looping;
  if (!startVictimBlockedOnStdout(looping)) return 1;
  pthread_t exiting;
  if (!startThread(exiting, exiter)) return 1;
  exitSteps.waitFor(kExitBegan);
  if (::pthread_cancel(exiting) != 0) fail("pthread_cancel failed");
  exitSteps.reached(kCancelSent);
  // The exit goes on and ends the process with 0. Should the cancellation end the thread
  // instead, once the exit's wait is over, this thread ends the exit.
  ::pthread_join(exiting, nullptr);
  std::exit(failures.load() == 0 ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto number = [&](std::size_t k) { return std::atoi(args[k].c_str()); };
  const bool when = args.size() >= 2 && (args[1] == "before" || args[1] == "after");
  int rc = 2;
  if (args.size() == 3 && when && args[0] == "handler-mutex") {
    rc = handlerMutex(args[1], number(2));
  } else if (args.size() == 3 && when && args[0] == "handler-pool") {
    rc = handlerPool(args[1], number(2));
  } else if (args.size() == 4 && when && args[0] == "concurrent-forks") {
    rc = concurrentForks(args[1], number(2), number(3));
  } else if (args.size() == 4 && args[0] == "slow-reader" &&
             (args[2] == "log" || args[2] == "exit")) {
    rc = slowReader(number(1), args[2] == "log", static_cast<std::size_t>(number(3)));
  } else if (args.size() == 1 && args[0] == "cancel-blocked") {
    rc = cancelBlocked();
  } else if (args.size() == 1 && args[0] == "cancel-during-fork") {
    rc = cancelDuringFork();
  } else if (args.size() == 1 && args[0] == "cancel-exit-wait") {
    rc = cancelExitWait();
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of host_threads.cpp\n");
    return 2;
  }
  return rc == 0 && failures.load() == 0 ? 0 : 1;
}
