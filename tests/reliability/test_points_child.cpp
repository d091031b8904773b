// Helper program built from the library's sources with its test points on: each scenario stops
// threads at chosen points of the exit gate, setLogLevel, the exit wait and fork, and plays a
// race out in the one order that would show a fault. Problems go to standard error and end the
// process with exit code 1; the test that runs it reads its standard output and exit status.
//
//   test_points_child late-entry          a call made after the gate closed must not be counted
//   test_points_child entry-during-close  a call between the gate's two looks must be refused
//   test_points_child counted-then-refused  a call refused at the second look must count out
//   test_points_child counted-at-exit     a rate-limited line counted after the gate closed is
//                                         refused at the gate
//   test_points_child level-race          two setLogLevel calls must not mix their effects
//   test_points_child exit-deadline       a call stuck inside at exit: bounded wait, threshold
//                                         shut, backend kept
//   test_points_child exit-deadline-setter  the same with setLogLevel stuck inside
//   test_points_child exit-late-leaver    a call that leaves 20 ms after the gate closed is
//                                         waited for
//   test_points_child fork-inside-gate    a call stuck inside holds a fork up for a bounded time,
//                                         and the child exits at once
//   test_points_child fork-waits-for-calls
//                                         a fork waits for other threads' calls to leave, and
//                                         calls that come meanwhile wait for the fork
//   test_points_child fork-level-held     a fork waits for setLogLevel; the child sets the level
//   test_points_child fork-in-signal-handler
//                                         a fork from a handler that interrupted a call
#include <orvix/Logger.h>
#include <spdlog/spdlog.h>  // the registry is shared with this process
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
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

[[noreturn]] void fail(const char* what, std::chrono::steady_clock::duration waited) {
  std::fprintf(stderr, "test_points_child: %s (it waited %lld ms)\n", what,
               static_cast<long long>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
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
  static Signal* const signals = new Signal[8];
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

// How long ~Logger may wait for a call still inside: no less than its 250 ms, which a slow call
// may need, and well below ten times that, so that a blocked call cannot hold up the exit. The
// upper bound leaves more than a second for a loaded machine to schedule the exiting thread.
constexpr std::chrono::milliseconds kShortestExitWait{250};
constexpr std::chrono::milliseconds kLongestExitWait{1500};

// When ~Logger closed the gate. Written and read on the exiting thread only.
std::chrono::steady_clock::time_point gateClosedAt;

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

// A call that saw the gate open counts itself in only after ~Logger closed it: it is refused at
// its second look and must count itself out again, or the exit, which looks at the count next,
// waits into its deadline for a call that is not inside and leaves the backend behind.
int countedThenRefused() {
  Logger& logger = Logger::Instance();
  // 0: the call is between its two looks; 1: the gate is closed; 2: the call was refused.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::GateOpenAtFirstLook) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ExitGateClosed) {
      signal(1).set();
      signal(2).wait();
    } else if (role == Role::Caller && point == Point::GateRefused) {
      signal(2).set();
    } else if (role == Role::Caller && point == Point::GatePassed) {
      fail("a call passed the gate after it had closed");
    } else if (point == Point::ExitGaveUp) {
      fail("a call refused at the gate's second look held the exit to its deadline");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Error, __FILE__, __LINE__, "counted in as the gate closes");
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

void expectThresholdShut(const char* what) {
  for (const std::int32_t value : {0, 1, 2, 3, 4, 5, 6, 100}) {
    if (Logger::shouldLog(static_cast<LogLevelType>(value))) fail(what);
  }
}

// A call stuck inside the gate at exit, log_ (`stuck` Caller) or setLogLevel (Setter): ~Logger
// gives up after its deadline, neither sooner nor much later, shuts the threshold for every
// level and leaves the backend alive, so that the call, let go only after the destructor has
// returned, still finds it; the threshold stays shut after it.
int stuckAtExit(Role stuck) {
  // Runs after the instance is destroyed: it was registered before the instance was built.
  // A stuck setLogLevel that goes on afterwards must not open it again.
  std::atexit([] {
    expectThresholdShut("the exit gave up and left the threshold open");
    signal(1).set();
    signal(2).wait();
    expectThresholdShut("a call let go after the exit gave up opened the threshold again");
  });
  Logger& logger = Logger::Instance();
  // Every level is admitted until the exit shuts the threshold.
  logger.setLogLevel(LogLevelType::Trace);
  // 0: the call is inside; 1: let it go on; 2: it has returned.
  setHook([](Point point) {
    if ((role == Role::Caller && point == Point::BackendCalled) ||
        (role == Role::Setter && point == Point::LevelStored)) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ExitGateClosed) {
      gateClosedAt = std::chrono::steady_clock::now();
    } else if (point == Point::ExitGaveUp) {
      const auto waited = std::chrono::steady_clock::now() - gateClosedAt;
      if (waited < kShortestExitWait) fail("the exit gave up on a call inside too soon", waited);
      if (waited > kLongestExitWait) fail("the exit waited too long for a call inside", waited);
    } else if (point == Point::BackendDestroyed && !signal(2).isSet()) {
      fail("the backend was destroyed while a call was still inside");
    }
  });
  std::thread([&logger, stuck] {
    role = stuck;
    if (stuck == Role::Setter) {
      logger.setLogLevel(LogLevelType::Warn);
    } else {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "stuck call %d", 1);
    }
    signal(2).set();
  }).detach();
  signal(0).wait();
  return 0;
}

// A call still inside when the gate closes that leaves 20 ms later: the exit waits for it, then
// destroys the backend, rather than giving up at once and leaving the backend behind.
int exitLateLeaver() {
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: the gate is closed.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } else if (point == Point::ExitGateClosed) {
      signal(1).set();
    } else if (point == Point::ExitGaveUp) {
      fail("the exit gave up on a call that left 20 ms after the gate closed");
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "left %d ms after the gate closed", 20);
  }).detach();
  signal(0).wait();
  return 0;
}

// A call that stays inside the gate for longer than a fork waits (blocked on its write, say)
// holds the fork up for a bounded time only, and the child, which has no such thread, must not
// wait for it at its exit.
int forkInsideGate() {
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: let it go on; 2: it has returned; 3: the fork gave up waiting.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ForkGaveUp) {
      signal(3).set();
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
  if (!signal(3).isSet()) fail("the fork did not wait for the call inside");
  expectChildExitsCleanly(pid);
  signal(1).set();
  signal(2).wait();
  return 0;
}

// The thread that is let go when the fork has closed the gate takes a while to leave: a fork
// that did not wait for it would go on at once, with the call (and the sink's mutex) still busy.
void leaveSlowly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  signal(2).set();
}

// Another thread's call is inside the gate when a thread forks: the fork waits until it has left,
// so that the child does not inherit the sink's mutex held by a thread it does not have. A call
// that arrives while the fork is under way waits at the gate and writes its line afterwards.
int forkWaitsForCalls() {
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: the fork closed the gate; 2: the call is leaving; 3: a late call
  // waits at the gate; 4: the parent's handler opens the gate; 5: the late call has returned.
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (role == Role::Caller && point == Point::GateLeaving) {
      leaveSlowly();
    } else if (point == Point::ForkGateClosed) {
      signal(1).set();
      std::thread([] {
        role = Role::Setter;  // the late caller
        Logger::Instance().log_(LogLevelType::Error, __FILE__, __LINE__, "late call");
        signal(5).set();
      }).detach();
    } else if (role == Role::Setter && point == Point::GateWaitsForFork) {
      signal(3).set();
    } else if (role == Role::Setter && point == Point::GatePassed && !signal(4).isSet()) {
      fail("a call passed the gate of another thread's fork");
    } else if (point == Point::ForkCallsLeft) {
      if (!signal(2).isSet()) fail("the fork went on while another thread's call was inside");
      if (!signal(3).waitFor(kGrace)) fail("the late call did not wait at the gate");
    } else if (point == Point::ForkGaveUp) {
      fail("the fork gave up on a call that was leaving");
    } else if (point == Point::ForkGateOpening) {
      signal(4).set();
    }
  });
  std::thread([&logger] {
    role = Role::Caller;
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "inside call");
  }).detach();
  signal(0).wait();
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  // The late call goes on once the fork is done.
  signal(5).wait();
  return 0;
}

// Another thread is inside setLogLevel, holding its mutex, when a thread forks: the fork waits
// for it, and the child can set the level.
int forkLevelHeld() {
  Logger& logger = Logger::Instance();
  // 0: setLogLevel holds its mutex; 1: the fork closed the gate; 2: setLogLevel is leaving.
  setHook([](Point point) {
    if (role == Role::Setter && point == Point::LevelStored) {
      signal(0).set();
      signal(1).wait();
    } else if (role == Role::Setter && point == Point::GateLeaving) {
      leaveSlowly();
    } else if (point == Point::ForkGateClosed) {
      signal(1).set();
    } else if (point == Point::ForkCallsLeft && !signal(2).isSet()) {
      fail("the fork went on while another thread was inside setLogLevel");
    }
  });
  // Detached, so that the child does not inherit a thread it would have to join.
  std::thread([&logger] {
    role = Role::Setter;
    logger.setLogLevel(LogLevelType::Warn);
  }).detach();
  signal(0).wait();
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.setLogLevel(LogLevelType::Debug);
    logger.log_(LogLevelType::Debug, "dir/child.cpp", 7, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  return 0;
}

// A signal handler forks while its thread is inside a call. The fork must not wait for the call
// it interrupted, which cannot go on before the handler returns; in the child that call, and the
// exit after it, go on as in the parent.
volatile std::sig_atomic_t forkedChild = 0;
volatile pid_t forkedPid = -1;

int forkInSignalHandler() {
  Logger& logger = Logger::Instance();
  struct sigaction action {};
  action.sa_handler = [](int) {
    const pid_t pid = ::fork();
    if (pid == 0) forkedChild = 1;
    forkedPid = pid;
  };
  ::sigaction(SIGUSR1, &action, nullptr);
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      role = Role::None;
      ::raise(SIGUSR1);
    } else if (point == Point::ForkGaveUp) {
      fail("the fork waited for the call its own signal handler interrupted");
    } else if (point == Point::ExitGaveUp) {
      fail("the exit waited for a call that had left");
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (forkedChild != 0) std::exit(0);
  if (forkedPid < 0) fail("fork failed");
  expectChildExitsCleanly(forkedPid);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc == 2 ? argv[1] : "";
  if (scenario == "late-entry") return lateEntry();
  if (scenario == "entry-during-close") return entryDuringClose();
  if (scenario == "counted-then-refused") return countedThenRefused();
  if (scenario == "counted-at-exit") return countedAtExit();
  if (scenario == "level-race") return levelRace();
  if (scenario == "exit-deadline") return stuckAtExit(Role::Caller);
  if (scenario == "exit-deadline-setter") return stuckAtExit(Role::Setter);
  if (scenario == "exit-late-leaver") return exitLateLeaver();
  if (scenario == "fork-inside-gate") return forkInsideGate();
  if (scenario == "fork-waits-for-calls") return forkWaitsForCalls();
  if (scenario == "fork-level-held") return forkLevelHeld();
  if (scenario == "fork-in-signal-handler") return forkInSignalHandler();
  std::fprintf(stderr, "usage: see the comment at the top of test_points_child.cpp\n");
  return 2;
}
