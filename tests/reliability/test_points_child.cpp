// Helper program built from the library's sources with its test points on: each scenario stops
// threads at chosen points of the exit gate, setLogLevel, the exit wait and fork, and plays a
// race out in the one order that would show a fault. Problems go to standard error and end the
// process with exit code 1; the test that runs it reads its standard output and exit status.
//
//   test_points_child late-entry          a call made after the gate closed must not be counted
//   test_points_child entry-during-close  a call between the gate's two looks must be refused
//   test_points_child counted-at-exit     a rate-limited line counted after the gate closed is
//                                         refused at the gate
//   test_points_child level-race          two setLogLevel calls must not mix their effects
//   test_points_child exit-deadline       a call stuck inside at exit: bounded wait, backend kept
//   test_points_child fork-inside-gate    a child forked while a call is inside exits at once
//   test_points_child fork-console-held   a child forked while the console mutex is held logs
//   test_points_child fork-level-held     a child forked during setLogLevel sets the level
#include <orvix/Logger.h>
#include <spdlog/spdlog.h>  // the registry is shared with this process
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "TestPoints.h"
#include "WaitChild.h"

namespace {

using orvix::Logger;
using orvix::LogLevelType;
using orvix::testpoints::Point;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test_points_child: %s\n", what);
  std::fflush(stderr);
  ::_exit(1);
}

// A one-way signal between threads. Allocated once and never destroyed: threads that are still
// stopped at a point when the process exits may touch it to the end.
class Signal {
 public:
  void set() {
    const std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool isSet() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }
  // Whether it was set within `timeout`.
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

Signal& signal(int k) {
  static Signal* const signals = new Signal[4];
  return signals[k];
}

// Stops the calling thread for good.
[[noreturn]] void stopHere() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Which part a thread plays in the scenario; threads of the test's own have none.
enum class Role { None, Caller, Setter };
thread_local Role role = Role::None;

// How long a stopped thread waits for something that must not happen while the library is
// right. The wait passes on the right path; on a faulty one the awaited event comes at once.
constexpr std::chrono::milliseconds kGrace{300};

void setHook(orvix::testpoints::Hook hook) { orvix::testpoints::hook.store(hook); }

// Waits for child `pid` to end, at most five seconds; kills it and fails if it does not.
void expectChildExitsCleanly(pid_t pid) {
  int status = 0;
  if (!orvix::test::waitWithin(pid, std::chrono::seconds(5), status)) {
    fail("the forked child hung");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the forked child failed");
}

// A call that arrives after ~Logger closed the gate must leave the count alone: counted in,
// and held there, it would keep the exit waiting into its deadline.
int lateEntry() {
  Logger& logger = Logger::Instance();
  // 0: the gate is closed; 1: the late call has decided.
  setHook([](Point point) {
    if (point == Point::ExitGateClosed) {
      signal(0).set();
      signal(1).wait();
    } else if (role == Role::Caller && point == Point::GateRefused) {
      signal(1).set();
    } else if (role == Role::Caller && point == Point::GateCountedIn) {
      signal(1).set();
      stopHere();
    } else if (point == Point::ExitGaveUp) {
      fail("a call made after the gate closed was counted in and held up the exit");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    signal(0).wait();
    logger.log_(LogLevelType::Error, __FILE__, __LINE__, "late call");
  }).detach();
  return 0;
}

// A call that saw the gate open, then counted itself in after ~Logger had found no call inside,
// must look again and be refused: the backend is about to go.
int entryDuringClose() {
  Logger& logger = Logger::Instance();
  // 0: the call is between its two looks; 1: let it go on; 2: it has decided.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::GateOpenAtFirstLook) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ExitCallsLeft) {
      signal(1).set();
      signal(2).wait();
    } else if (role == Role::Caller && point == Point::GateRefused) {
      signal(2).set();
    } else if (role == Role::Caller && point == Point::GatePassed && signal(1).isSet()) {
      fail("a call passed the gate after the exit had stopped waiting for calls");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Error, __FILE__, __LINE__, "entering while the gate closes");
  }).detach();
  signal(0).wait();
  return 0;
}

// The rate-limited statements' entry skips the level tests, not the gate: an execution counted
// once ~Logger has closed the gate (the threshold still admits it then) must write nothing,
// though the backend is still there.
int countedAtExit() {
  // Caches the logger for the statements, so that the one at exit does not call Instance().
  ORVIX_WARN("before exit");
  setHook([](Point point) {
    if (point == Point::GateRefused) {
      signal(0).set();
    } else if (point == Point::ExitGateClosed) {
      ORVIX_LOG_FIRST_N(LogLevelType::Error, 1, "counted at exit %d", 1);
      if (!signal(0).isSet()) fail("the counted execution did not stop at the gate");
    }
  });
  return 0;
}

// One setLogLevel stops between storing the reported level and moving the threshold while a
// second one runs. The second must wait for the first, or the reported level and the level in
// effect come from different calls.
int levelRace() {
  Logger& logger = Logger::Instance();
  // 0: the second call is done.
  setHook([](Point point) {
    if (role != Role::Setter || point != Point::LevelStored) return;
    role = Role::None;
    std::thread([] {
      Logger::Instance().setLogLevel(LogLevelType::Debug);
      signal(0).set();
    }).detach();
    signal(0).waitFor(kGrace);
  });
  role = Role::Setter;
  logger.setLogLevel(LogLevelType::Warn);
  signal(0).wait();

  const LogLevelType reported = logger.getLogLevel();
  const spdlog::level::level_enum inSpdlog = spdlog::get("my_logger")->level();
  const bool consistent =
      reported == LogLevelType::Debug
          ? Logger::shouldLog(LogLevelType::Debug) && inSpdlog == spdlog::level::debug
          : reported == LogLevelType::Warn && !Logger::shouldLog(LogLevelType::Info) &&
                Logger::shouldLog(LogLevelType::Warn) && inSpdlog == spdlog::level::warn;
  if (!consistent) fail("the reported level and the level in effect disagree");
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "levels agree");
  return 0;
}

// A call stuck inside the gate at exit: ~Logger gives up after its deadline and leaves the
// backend alive, so that the call, let go only after the destructor has returned, still
// writes its line.
int exitDeadline() {
  // Runs after the instance is destroyed: it was registered before the instance was built.
  std::atexit([] {
    signal(1).set();
    signal(2).wait();
  });
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: let it go on; 2: it has returned.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::BackendDestroyed && !signal(2).isSet()) {
      fail("the backend was destroyed while a call was still inside");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "stuck call %d", 1);
    signal(2).set();
  }).detach();
  signal(0).wait();
  return 0;
}

// A child forked while a parent thread is inside the gate has no such thread: its exit must not
// wait for it.
int forkInsideGate() {
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: let it go on; 2: it has returned.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ExitGaveUp) {
      fail("the exit waited for a call that only the parent had");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "parent call");
    signal(2).set();
  }).detach();
  signal(0).wait();
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  signal(1).set();
  signal(2).wait();
  return 0;
}

// A thread holds the sink's console mutex while another forks. The fork must wait for it, or
// the child inherits it locked and its first line never comes.
int forkConsoleHeld() {
  Logger& logger = Logger::Instance();
  std::mutex* const console = orvix::testpoints::consoleMutexHeldAtFork();
  if (console == nullptr) fail("the fork handlers hold no console mutex");
  // 0: the mutex is held; 1: fork() has returned in the parent; 2: the blocked call returned.
  // 3: the holder is done. Detached, so that the child does not inherit a thread to join.
  std::thread([console, &logger] {
    console->lock();
    signal(0).set();
    // The mutex must be the one the sink writes under: a line cannot get out while it is held.
    std::thread blocked([&logger] {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "blocked line");
      signal(2).set();
    });
    if (signal(2).waitFor(kGrace)) fail("a line was written while the console mutex was held");
    signal(1).waitFor(kGrace);
    console->unlock();
    blocked.join();
    signal(3).set();
  }).detach();
  signal(0).wait();
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  signal(1).set();
  expectChildExitsCleanly(pid);
  signal(3).wait();
  return 0;
}

// A thread is inside setLogLevel, holding its mutex, while another forks. The child must be
// able to set the level.
int forkLevelHeld() {
  Logger& logger = Logger::Instance();
  // 0: setLogLevel holds its mutex; 1: fork() has returned in the parent; 2: setLogLevel is done.
  setHook([](Point point) {
    if (role == Role::Setter && point == Point::LevelStored) {
      signal(0).set();
      signal(1).waitFor(kGrace);
    }
  });
  // Detached, so that the child does not inherit a thread it would have to join.
  std::thread([&logger] {
    role = Role::Setter;
    logger.setLogLevel(LogLevelType::Warn);
    signal(2).set();
  }).detach();
  signal(0).wait();
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.setLogLevel(LogLevelType::Debug);
    logger.log_(LogLevelType::Debug, "dir/child.cpp", 7, "child line");
    std::exit(0);
  }
  signal(1).set();
  expectChildExitsCleanly(pid);
  signal(2).wait();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc == 2 ? argv[1] : "";
  if (scenario == "late-entry") return lateEntry();
  if (scenario == "entry-during-close") return entryDuringClose();
  if (scenario == "counted-at-exit") return countedAtExit();
  if (scenario == "level-race") return levelRace();
  if (scenario == "exit-deadline") return exitDeadline();
  if (scenario == "fork-inside-gate") return forkInsideGate();
  if (scenario == "fork-console-held") return forkConsoleHeld();
  if (scenario == "fork-level-held") return forkLevelHeld();
  std::fprintf(stderr, "usage: see the comment at the top of test_points_child.cpp\n");
  return 2;
}
