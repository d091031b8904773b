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
//   test_points_child level-race-applying the same, the first stopped about to apply a value
//                                         the second has replaced
//   test_points_child exit-in-signal-handler
//                                         exit() from a signal handler inside a call: no wait
//   test_points_child exit-deadline       a call stuck inside at exit: bounded wait, in sleeps of
//                                         about a millisecond, threshold shut, backend kept
//   test_points_child exit-deadline-setter  the same with setLogLevel stuck inside
//   test_points_child fork-setter-reshutting
//                                         a fork while a setter let go after the exit gave up is
//                                         about to shut the threshold again: the child's is shut
//   test_points_child exit-late-leaver    a call that leaves 20 ms after the gate closed is
//                                         waited for
//   test_points_child exit-behind-refused-callers
//                                         threads whose calls the closed gate turns away call
//                                         again at once, on one processor where a thread runs
//                                         until it blocks or yields (SCHED_FIFO): the call inside
//                                         and the exit still get it (exit status 3 and a line
//                                         "no SCHED_FIFO: <reason>" where the policy is refused)
//   test_points_child fork-inside-gate    a fork while another thread's call is inside goes on
//                                         at once; the child does not count that call
//   test_points_child fork-sink-held      a fork while another thread holds the sink's lock with
//                                         its line in stdout's buffer: the child frees the lock
//                                         and drops the line
//   test_points_child fork-in-child-mend  the same, and a signal whose handler forks again and
//                                         exits strikes the child half-way through mending
//   test_points_child fork-own-text-buffered
//                                         a fork while the program's own text waits in stdout's
//                                         buffer and no thread holds the sink: the child keeps it
//   test_points_child fork-in-own-sink-call
//   test_points_child fork-in-own-sink-call-twice
//                                         a fork from a signal handler while the thread's own call
//                                         holds the sink's lock: the child leaves it alone (twice:
//                                         and the child's handler forks again, in the same call)
//   test_points_child fork-in-own-sink-call-nested
//                                         the same, the child's fork handler struck at its start
//                                         by a signal whose handler forks again
//   test_points_child fork-in-signal-handler-at <step>
//                                         a fork from a signal handler at a step of the gate
//                                         (looked-open, claimed, counted-in, passed, backend,
//                                         leaving, left): exact counts in both processes, and the
//                                         child's thread holds its slot
//   test_points_child fork-in-own-call-sink-held
//                                         a fork from a signal handler during the thread's own
//                                         call while another thread holds the sink's lock: the
//                                         child frees the lock and drops that thread's line
//   test_points_child fork-after-own-sink-fork
//                                         a fork from a signal handler while the thread's own
//                                         call holds the sink's lock, then in both processes the
//                                         one above: the second fork's child frees the lock
//   test_points_child fork-in-own-call-sink-held-tid-reused
//                                         the same where the holder has the id the forking thread
//                                         had in its parent (a process namespace of the
//                                         scenario's own; exit status 3 and a line "no ...:
//                                         <reason>" where that is refused)
//   test_points_child fork-nested-in-own-fork
//                                         a fork from a signal handler inside the thread's own fork
//   test_points_child fork-level-held     a fork while setLogLevel is half-way; the child sets
//                                         the level
//   test_points_child fork-level-reported the same, and the child sets none: it uses the level
//                                         reported, not the one still in effect at the fork
//   test_points_child fork-handler-waits-for-call
//                                         a prepare handler that waits for another thread's call
//   test_points_child exit-waits-in-later-block
//                                         a call stuck inside counts in a later block of slots,
//                                         while every slot of the first is held: waited for
//   test_points_child slots-taken-over    threads that log and end take over each other's slots
//   test_points_child slots-freed-at-thread-end
//                                         the same where tgkill is refused: each end frees its slot
//   test_points_child fenced-process      a process the library did not register for the exit's
//                                         barrier: a call, a fork and the exit, all fenced
//   test_points_child exit-fences-the-calls
//                                         the exit makes the calls' barrier between bit and reading
//   test_points_child signal-before-claim a signal handler's call claims the slot of a thread
//                                         whose first call is about to: one slot, not two
//   test_points_child fork-time-lock-held a fork while another thread holds the C library's
//                                         time-zone lock (inside tzset, reading a FIFO): the child
//                                         logs, at the offset the parent last used, and exits
//   test_points_child fork-time-zone-changed <alone|threads>
//                                         a fork after the zone changed and before the logger
//                                         converted again: a child of a process that had threads
//                                         keeps the offset it knew, one of a process that had none
//                                         converts as the C library does
//   test_points_child fork-stdout-locked  a fork while another thread holds standard output's
//                                         stdio lock and a call waits for it inside the sink
//   test_points_child fork-malloc-held    a fork while another thread holds malloc's lock: the
//                                         fork waits for it, and the child logs a long line
//   test_points_child time-of-day-as-spdlog
//                                         the library's lines and spdlog's pattern, byte for
//                                         byte, across zones and their changes of offset, in this
//                                         process and (zones of one offset) in a forked child
//   test_points_child log-in-own-sink-call
//                                         a signal handler logs while the thread's own call holds
//                                         the sink's lock: its calls are dropped and counted, its
//                                         setLogLevel is not, and nothing waits
//   test_points_child exit-in-own-sink-call
//                                         exit() from a signal handler while the thread's own call
//                                         holds the sink's lock; an atexit handler logs "bye":
//                                         dropped and counted, and the exit ends the process
//                                         without waiting for that call or freeing the backend
//   test_points_child signal-storm        four threads log; another sends them 1,000 signals
//                                         whose handler logs, then one to the main thread whose
//                                         handler exits; an atexit handler logs "bye". Reports
//                                         the handlers' calls and the drops on standard error
//   test_points_child gate-litmus <rounds>
//                                         a count-in against the exit's bit and barrier, as a
//                                         litmus test: prints the rounds that missed both
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <malloc.h>
#include <orvix/Logger.h>
#include <pthread.h>
#include <sched.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>  // the registry is shared with this process
#include <sys/prctl.h>
#include <sys/single_threaded.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ForkedChildLeaks.h"
#include "Gate.h"
#include "LoggerImpl.h"
#include "Racers.h"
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

// How long a stopped thread waits for something that must happen while the library is right,
// such as another thread's call going through: far more than a loaded machine takes to start and
// run that thread, and within the test's limit for the whole scenario. Only a fault waits it out.
constexpr std::chrono::seconds kPatience{15};

// How long ~Logger may wait for a call still inside: no less than its 250 ms, which a slow call
// may need, and well below ten times that, so that a blocked call cannot hold up the exit. The
// upper bound leaves out the time the exiting thread spent waiting for a CPU, which a loaded
// machine makes as long as it likes.
constexpr std::chrono::milliseconds kShortestExitWait{250};
constexpr std::chrono::milliseconds kLongestExitWait{750};

// How long the calling thread has been ready to run but waiting for a CPU, as the kernel counts
// it in /proc (zero where it does not). Neither allocates nor uses stdio: called at a test point.
std::chrono::nanoseconds timeWaitingForACpu() {
  const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return {};
  // "<time on a CPU> <time waiting for one> <time slices>", in nanoseconds.
  const char* field = std::strchr(text, ' ');
  return field == nullptr ? std::chrono::nanoseconds{}
                          : std::chrono::nanoseconds(std::strtoll(field + 1, nullptr, 10));
}

// When ~Logger closed the gate, how long its thread had waited for a CPU by then, and how often
// it has slept since, waiting for a call inside. Written and read on the exiting thread only.
std::chrono::steady_clock::time_point gateClosedAt;
std::chrono::nanoseconds waitedForACpuAtClose{};
int exitSleeps = 0;

// The exit's sleeps between its looks for a call inside grow from 20 us to their cap of about a
// millisecond: fewer than 15 by its deadline means they grew past it (sleeps of 20 us doubling
// without a cap pass 250 ms in 14), and the exit looked ever more rarely, and gave up late. With
// the cap, 14 sleeps ask for 11.5 ms; only a thread kept from a CPU for the rest of the 250 ms
// makes fewer, and then the count says nothing.
constexpr int kFewestExitSleeps = 15;
constexpr std::chrono::milliseconds kCpuWaitThatVoidsTheCount{100};

void setHook(orvix::testpoints::Hook hook) { orvix::testpoints::hook.store(hook); }

// Starts a thread that plays the caller and logs `text` at `level`; the scenario's hook stops it
// where the race needs it.
void callOnAnotherThread(Logger& logger, LogLevelType level, const char* text) {
  std::thread([&logger, level, text] {
    role = Role::Caller;
    logger.log_(level, __FILE__, __LINE__, "%s", text);
  }).detach();
}

// Waits for child `pid` to end, at most five seconds; kills it and fails if it does not.
void expectChildExitsCleanly(pid_t pid) {
  int status = 0;
  if (!orvix::test::waitWithin(pid, std::chrono::seconds(5), status)) {
    fail("the forked child hung");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the forked child failed");
}

// Forks a child that logs "child line" and exits, and waits for it to end cleanly.
void forkAChildThatLogs(Logger& logger) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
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
    if (role == Role::Caller && point == Point::GateLookedOpen) {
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
  callOnAnotherThread(logger, LogLevelType::Error, "entering while the gate closes");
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
    if (role == Role::Caller && point == Point::GateCountedIn) {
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
  callOnAnotherThread(logger, LogLevelType::Error, "counted in as the gate closes");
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

// The exit sets its bit, then makes the calls' barrier, then reads the slots: a call that
// missed the bit is then always seen (the gate-litmus race shows the barrier orders them).
int exitFencesTheCalls() {
  ORVIX_WARN("before exit");
  setHook([](Point point) {
    if (point == Point::ExitGateClosed) {
      signal(0).set();
    } else if (point == Point::ExitFencedTheCalls) {
      if (!signal(0).isSet()) fail("the exit made the calls' barrier before it closed the gate");
      signal(1).set();
    } else if (point == Point::ExitCallsLeft || point == Point::ExitGaveUp) {
      const bool fenced =
          (orvix::gate::detail::gateWord.load() & orvix::gate::detail::kFenced) != 0;
      if (!fenced && !signal(1).isSet()) fail("the exit read the slots without the barrier");
    }
  });
  return 0;
}

// One setLogLevel stops at `at` (after storing the reported level, or after reading back the
// value it is about to apply) while a second one runs. The first must end with what the second
// stored, or the reported level and the level in effect come from different calls.
Point levelRaceAt = Point::LevelStored;

int levelRace(Point at) {
  Logger& logger = Logger::Instance();
  levelRaceAt = at;
  // 0: the second call is done.
  setHook([](Point point) {
    if (role != Role::Setter || point != levelRaceAt) return;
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

// A signal handler calls exit() while its thread is inside a call: the exit must not wait for
// that call, which can never go on.
int exitInSignalHandler() {
  Logger& logger = Logger::Instance();
  struct sigaction action {};
  action.sa_handler = [](int) { std::exit(0); };
  ::sigaction(SIGUSR2, &action, nullptr);
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      role = Role::None;
      ::raise(SIGUSR2);
    } else if (point == Point::ExitGaveUp) {
      fail("the exit waited for the call its own thread's signal handler interrupted");
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted by exit");
  fail("the signal handler did not exit");
}

void expectThresholdShut(const char* what) {
  for (const std::int32_t value : {0, 1, 2, 3, 4, 5, 6, 100}) {
    if (Logger::shouldLog(static_cast<LogLevelType>(value))) fail(what);
  }
}

// A call stuck inside the gate at exit, log_ (`stuck` Caller) or setLogLevel (Setter): ~Logger
// gives up after its deadline, neither sooner nor much later, having looked for the call about
// every millisecond, shuts the threshold for every level and leaves the backend alive, so that
// the call, let go only after the destructor has returned, still finds it; the threshold stays
// shut after it.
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
      waitedForACpuAtClose = timeWaitingForACpu();
    } else if (point == Point::ExitWaiting) {
      ++exitSleeps;
    } else if (point == Point::ExitGaveUp) {
      const auto waited = std::chrono::steady_clock::now() - gateClosedAt;
      const auto waitedForACpu = timeWaitingForACpu() - waitedForACpuAtClose;
      const auto withoutCpuWaits = waited - waitedForACpu;
      if (waited < kShortestExitWait) fail("the exit gave up on a call inside too soon", waited);
      if (withoutCpuWaits > kLongestExitWait) {
        fail("the exit waited too long for a call inside", withoutCpuWaits);
      }
      if (exitSleeps < kFewestExitSleeps && waitedForACpu < kCpuWaitThatVoidsTheCount) {
        fail("the exit's sleeps between its looks for a call inside grew past a millisecond",
             waited);
      }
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

// A setter stuck inside past the exit's deadline, let go afterwards, has opened the threshold
// again and seen the exit bit; a fork copies it before its shut. The child has no setter to shut
// the threshold: its handler must.
int forkSetterReshutting() {
  std::atexit([] {
    signal(1).set();
    signal(3).wait();
    const pid_t pid = ::fork();
    if (pid == 0) {
      expectThresholdShut("the child of a fork inside a setter's re-shut found the threshold open");
      Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "child line after the exit");
      std::exit(0);
    }
    expectChildExitsCleanly(pid);
    signal(4).set();
    signal(2).wait();
    expectThresholdShut("a setter let go after the exit gave up left the threshold open");
  });
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Trace);
  // 0: the setter is inside; 1: let it go on; 3: it is about to shut again; 4: let it; 2: done.
  setHook([](Point point) {
    if (role != Role::Setter) return;
    if (point == Point::LevelStored) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::LevelSawExit) {
      signal(3).set();
      signal(4).wait();
    }
  });
  std::thread([&logger] {
    role = Role::Setter;
    logger.setLogLevel(LogLevelType::Warn);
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

// A call is inside when the exit closes the gate, and threads whose next calls the gate turns
// away call again at once, as threads that log without pause do. All share one processor under
// SCHED_FIFO, where a thread keeps it until it blocks or yields: a refused call that came
// straight back without yielding would keep the call inside from finishing its line and the
// exit from looking again, for good (bounded here at kSpinLimit). The exit must see the call
// leave and destroy the backend, not give up.
// Far beyond what the call and the exit need, a few microseconds of processor time.
constexpr std::chrono::seconds kSpinLimit{2};

int exitBehindRefusedCallers() {
  const std::vector<std::size_t> cpus = orvix::test::usableCpus();
  if (cpus.empty()) fail("sched_getaffinity failed");
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpus.front(), &one);
  // Set on this thread before the others start: they inherit both.
  if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) != 0) {
    std::printf("no SCHED_FIFO: the process may not pin itself to one CPU\n");
    return 3;
  }
  sched_param fifo{};
  fifo.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
  if (const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &fifo)) {
    std::printf("no SCHED_FIFO: %s\n", std::strerror(error));
    return 3;
  }
  Logger& logger = Logger::Instance();
  // 0: the call is inside; 1: the gate is closed.
  static std::atomic<bool> exitDone{false};
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (point == Point::ExitGateClosed) {
      signal(1).set();
    } else if (point == Point::ExitCallsLeft) {
      exitDone.store(true);
    } else if (point == Point::ExitGaveUp) {
      fail("the exit gave up on a call held up by threads whose calls it turned away");
    }
  });
  callOnAnotherThread(logger, LogLevelType::Warn, "inside at exit");
  for (int i = 0; i < 2; ++i) {
    std::thread([&logger] {
      signal(1).wait();
      const auto start = std::chrono::steady_clock::now();
      while (!exitDone.load()) {
        logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "turned away");
        if (std::chrono::steady_clock::now() - start > kSpinLimit) {
          fail(
              "threads whose calls the gate turned away kept the processor from the call "
              "inside and the exit");
        }
      }
    }).detach();
  }
  signal(0).wait();
  return 0;
}

// Set by the signal handlers that fork, in the process they return to.
volatile std::sig_atomic_t forkedChild = 0;
volatile pid_t forkedPid = -1;

// Makes SIGUSR1's handler fork, leaving what the fork returned in forkedChild and forkedPid.
void forkOnSignal() {
  struct sigaction action {};
  action.sa_handler = [](int) {
    const pid_t pid = ::fork();
    if (pid == 0) forkedChild = 1;
    forkedPid = pid;
  };
  ::sigaction(SIGUSR1, &action, nullptr);
}

// Another thread's call is inside the gate when a thread forks: the fork goes on at once (the call
// stays stopped until the child has exited), the child does not count that call, and its exit
// does not wait for it.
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
    if (orvix::gate::callsInside() != 0) fail("the child counts a call of a thread it lacks");
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  signal(1).set();
  signal(2).wait();
  if (orvix::gate::callsInside() != 0) fail("the parent's count did not return to zero");
  return 0;
}

// Starts a thread that runs `body`, and that the kernel gives the id `tid` (which no thread of
// this process namespace may have now): it names the id to give next through
// /proc/sys/kernel/ns_last_pid, which only a process that may administer the namespace can write,
// and tries again while an id that is freed late (after a join has returned) is still taken.
// False where the kernel refuses.
bool startThreadWithId(long tid, void (*body)()) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string last = std::to_string(tid - 1);
    const bool named = ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
    ::close(fd);
    if (!named) return false;
    std::promise<bool> given;
    std::future<bool> givenTid = given.get_future();
    std::thread thread([given = std::move(given), tid, body]() mutable {
      const bool wanted = ::syscall(SYS_gettid) == tid;
      given.set_value(wanted);
      if (wanted) body();
    });
    if (givenTid.get()) {
      thread.detach();
      return true;
    }
    thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Another thread takes the sink's lock as the sink would and leaves the bytes of a line in
// standard output's buffer, until signal 1; a call of a third thread then waits for the lock,
// and signals 2 when it has returned. With `holderTid`, the kernel gives the holder that id.
void holdTheSinkWithALineInTheBuffer(Logger& logger, long holderTid = 0) {
  if (orvix::gate::watchedSinkLockForTest() == nullptr) fail("the sink's lock was not found");
  // 0: the lock is held, a line in the buffer; 1: let it go; 2: the blocked call has returned.
  void (*const hold)() = [] {
    std::mutex* const lock = orvix::gate::watchedSinkLockForTest();
    lock->lock();
    std::fputs("[00:00:00.000] [info] line in the buffer\n", stdout);
    signal(0).set();
    signal(1).wait();
    std::fflush(stdout);
    lock->unlock();
  };
  if (holderTid == 0) {
    std::thread(hold).detach();
  } else if (!startThreadWithId(holderTid, hold)) {
    std::printf("no thread id of choice: %s\n", std::strerror(errno));
    std::exit(3);
  }
  signal(0).wait();
  // A call must wait for that lock, or it is not the sink's and this scenario shows nothing.
  std::thread([&logger] {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "blocked call");
    signal(2).set();
  }).detach();
  if (signal(2).waitFor(kGrace)) fail("a call went through the sink while the lock found was held");
}

// Another thread holds the sink's lock, with the bytes of its line in standard output's buffer,
// when a thread forks. The child must find the lock free and drop those bytes: the parent writes
// that line, once.
int forkSinkHeld() {
  Logger& logger = Logger::Instance();
  holdTheSinkWithALineInTheBuffer(logger);
  forkAChildThatLogs(logger);
  signal(1).set();
  signal(2).wait();
  return 0;
}

// As forkSinkHeld, and the child's handler is struck, after it made the lock free and before it
// dropped the other thread's bytes, by a signal whose handler forks again and exits at once: the
// signal must wait until the handler is done, or that grandchild's exit writes those bytes.
int forkInChildMend() {
  Logger& logger = Logger::Instance();
  struct sigaction action {};
  action.sa_handler = [](int) {
    const pid_t pid = ::fork();
    if (pid == 0) std::exit(0);
    forkedPid = pid;
  };
  ::sigaction(SIGUSR1, &action, nullptr);
  holdTheSinkWithALineInTheBuffer(logger);
  setHook([](Point point) {
    if (point == Point::ChildSinkUnlocked) ::raise(SIGUSR1);
  });
  const pid_t pid = ::fork();
  if (pid == 0) {
    setHook(nullptr);
    if (forkedPid < 0) fail("the signal's fork failed");
    expectChildExitsCleanly(forkedPid);
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  setHook(nullptr);
  expectChildExitsCleanly(pid);
  signal(1).set();
  signal(2).wait();
  return 0;
}

// A signal handler forks while its thread's own call is inside the gate, on its way to the sink,
// and another thread holds the sink's lock with a line in the buffer. The child must free the
// lock and drop those bytes, as after any fork: only the forking thread's own interrupted call
// may leave the lock held. With `holderTid`, the holder has the id that the forking thread had
// in the process it was itself forked from.
int forkInOwnCallSinkHeld(long holderTid) {
  Logger& logger = Logger::Instance();
  forkOnSignal();
  holdTheSinkWithALineInTheBuffer(logger, holderTid);
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::GateCountedIn) {
      role = Role::None;
      ::raise(SIGUSR1);
      if (forkedChild != 0) return;  // the child's call goes on to the sink
      if (forkedPid < 0) fail("the signal's fork failed");
      expectChildExitsCleanly(forkedPid);
      signal(1).set();
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (forkedChild != 0) std::exit(0);
  signal(2).wait();
  return 0;
}

// A fork from a signal handler while the thread's own call holds the sink's lock, and then, in
// the child and after it in the parent, a fork from a signal handler during the thread's own
// call while another thread holds the lock: what the first fork found must not stand for the
// second. In each process the second fork's child frees the lock.
int forkAfterOwnSinkFork() {
  Logger& logger = Logger::Instance();
  forkOnSignal();
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      role = Role::None;
      std::mutex* const lock = orvix::gate::watchedSinkLockForTest();
      lock->lock();
      ::raise(SIGUSR1);
      lock->unlock();
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "first call");
  setHook(nullptr);
  if (forkedPid < 0) fail("the signal's fork failed");
  const bool firstChild = forkedChild != 0;
  if (!firstChild) expectChildExitsCleanly(forkedPid);
  forkedChild = 0;
  forkedPid = -1;
  const int status = forkInOwnCallSinkHeld(0);
  if (firstChild) std::exit(status);
  return status;
}

// The same where the kernel gives the holder an id that the forking thread had before: in a
// process namespace of its own, where nothing else takes ids, a first process starts the thread
// that forks, and that thread's end frees its id for the child to give again. Exit status 3 and a
// line "no ...: <reason>" where a namespace or the id of choice is refused.
int forkInOwnCallSinkHeldTidReused() {
  if (::unshare(CLONE_NEWPID) != 0) {
    std::printf("no process namespace: %s\n", std::strerror(errno));
    return 3;
  }
  // LeakSanitizer's search at exit starts a task of its own, which would now be made in the
  // namespace, gone by then.
  orvix::test::inForkedChild = true;
  const pid_t first = ::fork();  // process 1 of the namespace
  if (first < 0) fail("fork failed");
  if (first == 0) {
    int freed[2];
    if (::pipe(freed) != 0) fail("pipe failed");
    static long forkerTid = 0;
    static pid_t child = -1;
    std::thread forker([&freed] {
      forkerTid = ::syscall(SYS_gettid);
      child = ::fork();
      if (child == 0) {
        orvix::test::inForkedChild = true;  // the first process's main thread is not here
        // Once the forker's thread has ended here, its id is free for the child to give again.
        char byte = 0;
        if (::read(freed[0], &byte, 1) != 1) fail("the first process ended early");
        std::exit(forkInOwnCallSinkHeld(forkerTid));
      }
    });
    forker.join();
    if (child < 0) fail("fork failed");
    if (::write(freed[1], "x", 1) != 1) fail("write failed");
    int status = 0;
    if (!orvix::test::waitWithin(child, std::chrono::seconds(30), status)) {
      fail("the forked child hung");
    }
    std::fflush(stdout);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  int status = 0;
  if (!orvix::test::waitWithin(first, std::chrono::seconds(40), status)) {
    fail("the namespace's first process hung");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The program's own text waits in standard output's buffer (a pipe, so fully buffered), written
// by no call of the logger, when the process forks: no thread holds the sink's lock, and the
// child's handler must leave the buffer alone. The child writes that text before its own line,
// and the parent writes it again at its exit.
int forkOwnTextBuffered() {
  Logger& logger = Logger::Instance();
  std::fputs("[00:00:00.000] [info] text in the buffer\n", stdout);
  forkAChildThatLogs(logger);
  return 0;
}

// A signal handler forks while its thread's own call holds the sink's lock with its line in the
// buffer (played by a hook that takes the lock as the sink would): the child must leave both
// alone, and the call then finishes its line in both processes. With `forks` 2 the child's
// handler forks again while the call is still there: the grandchild, whose thread has a new id
// again, must still know the lock as its own.
volatile std::sig_atomic_t generation = 0;  // 0 in the test's process, 1 in a child, 2 below
int forksInOwnSink = 1;

// Makes SIGUSR1's handler fork: the child counts one generation more, the parent keeps the
// child's pid in forkedPid.
void forkOnSignalBelow(int flags) {
  struct sigaction action {};
  action.sa_handler = [](int) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      generation = generation + 1;
    } else {
      forkedPid = pid;
    }
  };
  action.sa_flags = flags;
  ::sigaction(SIGUSR1, &action, nullptr);
}

int forkInOwnSinkCall(int forks) {
  Logger& logger = Logger::Instance();
  forksInOwnSink = forks;
  forkOnSignalBelow(0);
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      role = Role::None;
      std::mutex* const lock = orvix::gate::watchedSinkLockForTest();
      lock->lock();
      std::fputs("[00:00:00.000] [info] own line\n", stdout);
      while (generation < forksInOwnSink) {
        const std::sig_atomic_t before = generation;
        ::raise(SIGUSR1);
        if (generation == before) break;  // the forking process: its line goes on here
      }
      std::fflush(stdout);
      lock->unlock();
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (generation == forks) std::exit(0);
  if (forkedPid < 0) fail("fork failed");
  expectChildExitsCleanly(forkedPid);
  if (generation != 0) std::exit(0);
  return 0;
}

// As fork-in-own-sink-call, and the child's handler is struck, before it has blocked signals, by
// a second signal whose handler forks again. The lock still names the thread's id in the first
// process: the grandchild must know it as the thread's own from what the first fork found, and
// the call then finishes its line in all three processes.
bool nestInChildHandler = false;

int forkInOwnSinkCallNested() {
  Logger& logger = Logger::Instance();
  // The child's handler runs inside this handler: the second signal must not wait for it.
  forkOnSignalBelow(SA_NODEFER);
  nestInChildHandler = true;
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      role = Role::None;
      std::mutex* const lock = orvix::gate::watchedSinkLockForTest();
      lock->lock();
      std::fputs("[00:00:00.000] [info] own line\n", stdout);
      ::raise(SIGUSR1);
      std::fflush(stdout);
      lock->unlock();
    } else if (point == Point::ChildForkEntered && nestInChildHandler) {
      nestInChildHandler = false;
      ::raise(SIGUSR1);
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (generation == 2) std::exit(0);  // the grandchild
  if (forkedPid < 0) fail("fork failed");
  expectChildExitsCleanly(forkedPid);
  if (generation == 1) std::exit(0);
  return 0;
}

// A signal handler forks while its thread is at `at`, a step of its call through the gate, and
// another thread's call is inside. In both processes the counts come back to zero once the call
// returns: the child counts exactly the interrupted call, whichever step it was at, and its exit
// neither waits for a call it lacks nor frees the backend under one.
Point interruptAt = Point::GatePassed;

int forkInSignalHandlerAt(Point at) {
  Logger& logger = Logger::Instance();
  interruptAt = at;
  forkOnSignal();
  // 0: the other call is inside; 1: let it go on; 2: it has returned.
  setHook([](Point point) {
    if (role == Role::Setter && point == Point::BackendCalled) {
      signal(0).set();
      signal(1).wait();
    } else if (role == Role::Caller && point == interruptAt) {
      role = Role::None;
      ::raise(SIGUSR1);
    } else if (point == Point::ExitGaveUp) {
      fail("the exit waited for a call that had left or that this process lacks");
    }
  });
  std::thread([&logger] {
    role = Role::Setter;  // the other thread
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "other call");
    signal(2).set();
  }).detach();
  signal(0).wait();
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (forkedChild != 0) {
    if (orvix::gate::callsInside() != 0) fail("the child's count is not its own calls");
    if (!orvix::gate::threadHoldsItsSlot()) fail("the child's thread counts in a slot it lacks");
    std::exit(0);
  }
  if (forkedPid < 0) fail("fork failed");
  expectChildExitsCleanly(forkedPid);
  signal(1).set();
  signal(2).wait();
  if (orvix::gate::callsInside() != 0) fail("the parent's count did not return to zero");
  return 0;
}

// More threads hold slots than the first block has, so that the call stuck inside counts in a
// slot of a later block: the exit must find it there, and must not give the call a slot that a
// live thread holds.
constexpr int kSlotsPerBlock = 64;

int exitWaitsInLaterBlock() {
  Logger& logger = Logger::Instance();
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::BackendCalled) {
      signal(0).set();
      stopHere();
    } else if (point == Point::ExitCallsLeft) {
      fail("the exit missed a call counted in a later block of slots");
    }
  });
  static std::atomic<int> holding{0};
  for (int i = 0; i < kSlotsPerBlock; ++i) {
    std::thread([&logger] {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "slot holder");
      ++holding;
      stopHere();
    }).detach();
  }
  while (holding.load() != kSlotsPerBlock)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  callOnAnotherThread(logger, LogLevelType::Warn, "stuck call");
  signal(0).wait();
  if (orvix::gate::slotsForTest() <= kSlotsPerBlock) {
    fail("a call took over the slot of a thread that still runs");
  }
  return 0;
}

// Threads that log and end, one after another, many more than a block has slots: each takes over
// the slot of one that ended, and no block is added.
int slotsTakenOver() {
  Logger& logger = Logger::Instance();
  for (int i = 0; i < 3 * kSlotsPerBlock; ++i) {
    std::thread([&logger] {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "ended thread");
      // As a thread whose end does not free its slot (the key could not be had).
      orvix::gate::keepSlotAtThreadEndForTest();
    }).join();
  }
  if (orvix::gate::slotsForTest() != kSlotsPerBlock) {
    fail("the slots of threads that ended were not taken over");
  }
  if (orvix::gate::callsInside() != 0) fail("a slot taken over kept a count");
  return 0;
}

// Loaded into a process that already runs threads, the library does not register for the exit's
// barrier (the kernel would wait for a grace period in the host's dlopen): the process stays
// fenced, its calls ordering their count-in themselves, and its exit makes no barrier. A call, a
// fork whose child logs, and the exit all go on so.
bool fencedNow() {
  return (orvix::gate::detail::gateWord.load() & orvix::gate::detail::kFenced) != 0;
}

int fencedProcess() {
  Logger& logger = Logger::Instance();
  orvix::gate::detail::gateWord.fetch_or(orvix::gate::detail::kFenced);
  setHook([](Point point) {
    if (point == Point::ExitFencedTheCalls) fail("the exit of a fenced process made a barrier");
    if (point == Point::ExitGaveUp) fail("the exit waited for a call that had left");
  });
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "fenced call");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!fencedNow()) fail("a fenced process's child stopped fencing");
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  if (orvix::gate::callsInside() != 0) fail("a fenced call's count did not return to zero");
  return 0;
}

// Refuses tgkill and membarrier to this process from now on (EPERM), as a sandbox's filter
// does. False where the filter cannot be installed or the architecture is not known here.
bool refuseTgkillAndMembarrier() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_tgkill, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_membarrier, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  sock_fprog program{};
  program.len = static_cast<unsigned short>(sizeof filter / sizeof filter[0]);
  program.filter = filter;
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Threads that log and end, one after another, in a process that may not look whether a slot's
// holder lives (tgkill refused): each thread's end frees its slot for the next, so that the slots
// never outnumber the threads that logged at once.
int slotsFreedAtThreadEnd() {
  Logger& logger = Logger::Instance();
  if (!refuseTgkillAndMembarrier()) fail("the seccomp filter could not be installed");
  if (::syscall(SYS_tgkill, static_cast<long>(::getpid()), ::syscall(SYS_gettid), 0L) == 0 ||
      errno != EPERM) {
    fail("tgkill was not refused");
  }
  for (int i = 0; i < 3 * kSlotsPerBlock; ++i) {
    std::thread([&logger] {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "ended thread");
    }).join();
  }
  if (orvix::gate::slotsForTest() != kSlotsPerBlock) {
    fail("the slots of threads that ended were not freed");
  }
  if (orvix::gate::callsInside() != 0) fail("a freed slot kept a count");
  return 0;
}

// A thread's first call, between its look at its slot (none yet) and its claim, is interrupted
// by a signal whose handler logs and so claims a slot: the interrupted call must count in that
// one, not claim a second.
int signalBeforeClaim() {
  Logger& logger = Logger::Instance();
  struct sigaction action {};
  action.sa_handler = [](int) {
    Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "handler line");
  };
  ::sigaction(SIGUSR1, &action, nullptr);
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::GateLookedOpen) {
      role = Role::None;
      ::raise(SIGUSR1);
    }
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  if (orvix::gate::slotsHeldByThisThread() != 1) fail("a thread holds more slots than one");
  if (orvix::gate::callsInside() != 0) fail("the count did not return to zero");
  return 0;
}

// The calls a signal handler makes while its thread's own call holds the sink's lock: two log
// calls, which would wait for ever on that lock, and a setLogLevel, which takes none.
void logFromHandler(int) {
  Logger& logger = Logger::Instance();
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "handler line");
  ORVIX_ERROR("handler statement");
  logger.setLogLevel(LogLevelType::Warn);
}

// The hook of a call stopped inside the sink: the sink's own lock held by the call's thread, as
// while spdlog writes its line, and the signal raised there. `then` runs after the handler
// returned, if it did.
void (*whileInsideSink)() = nullptr;
void raiseInsideSink(Point point) {
  if (role != Role::Caller || point != Point::BackendCalled) return;
  role = Role::None;
  std::mutex* const lock = orvix::gate::watchedSinkLockForTest();
  if (lock == nullptr) fail("no sink lock to hold");
  lock->lock();
  ::raise(SIGUSR1);
  if (whileInsideSink != nullptr) whileInsideSink();
  lock->unlock();
}

int logInOwnSinkCall() {
  Logger& logger = Logger::Instance();
  struct sigaction action {};
  action.sa_handler = logFromHandler;
  ::sigaction(SIGUSR1, &action, nullptr);
  whileInsideSink = [] {
    if (Logger::Instance().getLogLevel() != LogLevelType::Warn) {
      fail("the handler's setLogLevel did not take effect");
    }
    if (orvix::gate::nestedCallsDropped() != 2) {
      fail("the count of dropped calls is not the handler's two log calls");
    }
  };
  setHook(raiseInsideSink);
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted call");
  // Outside a call, the handler's lines are written.
  ::raise(SIGUSR1);
  if (orvix::gate::nestedCallsDropped() != 2) fail("a handler's call outside any was dropped");
  if (orvix::gate::callsInside() != 0) fail("the count did not return to zero");
  return 0;
}

// "bye", from an atexit handler registered after Instance(), which exit() in a signal handler
// runs while the thread's own call holds the sink's lock.
void byeAfterOwnSinkCall() {
  const long before = orvix::gate::nestedCallsDropped();
  Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "bye");
  if (orvix::gate::nestedCallsDropped() != before + 1) fail("\"bye\" was not counted dropped");
}

int exitInOwnSinkCall() {
  Logger& logger = Logger::Instance();
  std::atexit(byeAfterOwnSinkCall);
  struct sigaction action {};
  action.sa_handler = [](int) { std::exit(0); };
  ::sigaction(SIGUSR1, &action, nullptr);
  setHook([](Point point) {
    if (point == Point::ExitGaveUp) fail("the exit waited for its own thread's call");
    if (point == Point::BackendDestroyed) fail("the exit freed the backend under its own call");
    raiseInsideSink(point);
  });
  role = Role::Caller;
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "interrupted by exit");
  fail("the signal handler did not exit");
}

// The storm: lock-free counts that the handlers keep, and the logging threads.
constexpr int kStormLoggers = 4;
constexpr int kStormSignals = 1000;
std::atomic<long> stormHandlersStarted{0};
std::atomic<long> stormHandlersFinished{0};
pthread_t stormThreads[kStormLoggers];

// Writes to standard error with write(2) alone: the atexit handler may run while its thread is
// inside stdio, whose lock it holds.
void reportOnStderr(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Other threads' handlers may still run while this does: read in this order, every handler
// counted as finished had its line written or dropped before the drops are read, and every drop
// read comes from a handler counted as started.
void stormBye() {
  const long finished = stormHandlersFinished.load();
  const long dropped = orvix::gate::nestedCallsDropped();
  const long started = stormHandlersStarted.load();
  // Dropped exactly when the exit interrupted a call of this thread (other threads' handlers may
  // drop calls of their own meanwhile, so the count cannot tell).
  const bool byeDropped = orvix::gate::ownCallInside();
  Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "bye");
  char report[160];
  std::snprintf(report, sizeof report, "storm started %ld finished %ld dropped %ld bye %s\n",
                started, finished, dropped, byeDropped ? "dropped" : "written");
  reportOnStderr(report);
}

// Each line is followed by a little work of the thread's own, so that some signals strike
// outside a call, where the handler's line is written.
[[noreturn]] void stormLog(int thread) {
  Logger& logger = Logger::Instance();
  volatile unsigned work = 0;
  for (long n = 0;; ++n) {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "thread %d line %ld", thread, n);
    for (int i = 0; i < 2000; ++i) work = work + 1;
  }
}

int signalStorm() {
  Logger::Instance();
  std::atexit(stormBye);
  struct sigaction action {};
  action.sa_flags = SA_RESTART;
  action.sa_handler = [](int) {
    // Numbered, so that the lines of handlers that started after the report can be told apart.
    const long handler = stormHandlersStarted.fetch_add(1) + 1;
    Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "handler line %ld", handler);
    stormHandlersFinished.fetch_add(1);
  };
  ::sigaction(SIGUSR2, &action, nullptr);
  action.sa_handler = [](int) { std::exit(0); };
  ::sigaction(SIGTERM, &action, nullptr);
  stormThreads[0] = ::pthread_self();
  for (int t = 1; t < kStormLoggers; ++t) {
    std::thread([t] {
      stormThreads[t] = ::pthread_self();
      signal(t).set();
      stormLog(t);
    }).detach();
  }
  std::thread([] {
    for (int t = 1; t < kStormLoggers; ++t) signal(t).wait();
    unsigned random = 12345;
    for (int k = 0; k < kStormSignals; ++k) {
      ::pthread_kill(stormThreads[k % kStormLoggers], SIGUSR2);
      random = random * 1103515245U + 12345U;
      std::this_thread::sleep_for(std::chrono::microseconds(200 + (random >> 16) % 301));
    }
    ::pthread_kill(stormThreads[0], SIGTERM);
    stopHere();
  }).detach();
  stormLog(0);
}

// The barriers between a call's count-in and the exit, which no stopped thread can show, as a
// litmus test of the gate's own code: a call counts in while the exit sets its bit, makes the
// calls' barrier and reads the call's slot. The call must see the bit or the exit its count.
// Prints the rounds in which neither happened: with the exit's barrier, its steps made here; the
// same through closeForExit itself (which here does not wait); with the calls ordering their
// count-in themselves, as where the kernel has no membarrier (kFenced); and, as the control,
// with no barrier at all. closeForExit does more between setting the bit and reading the slots
// than the window of a store buffer lasts, so only the first shows a missing barrier reliably;
// the exit-fences-the-calls scenario checks that closeForExit makes it there.
enum class Barrier { Exits, Close, Calls, None };

orvix::test::RaceResult countInsMissed(long rounds, Barrier barrier) {
  using orvix::gate::detail::gateWord;
  using orvix::gate::detail::kExit;
  using orvix::gate::detail::kFenced;
  std::atomic<LogLevelType> threshold{LogLevelType::Info};
  // The calling thread's own slot, once claimed.
  std::atomic<orvix::gate::detail::Slot*> callSlot{nullptr};
  bool passed = false;     // written by the call, read by the exit's tally after the round
  bool sawInside = false;  // written by the exit
  if (barrier == Barrier::Calls) gateWord.fetch_or(kFenced);
  const orvix::test::RaceResult result = orvix::test::raceRounds(
      rounds, std::chrono::seconds(15),
      [&] {
        if (barrier == Barrier::Close) {
          sawInside = !orvix::gate::closeForExit(threshold, std::chrono::milliseconds(0));
          return;
        }
        gateWord.fetch_or(kExit, orvix::gate::kExitBitOrder);
        if (barrier != Barrier::None) {
          orvix::gate::detail::fenceTheCalls(barrier == Barrier::Calls);
        }
        const orvix::gate::detail::Slot* slot = callSlot.load(std::memory_order_relaxed);
        sawInside = slot != nullptr && slot->calls.load(std::memory_order_seq_cst) != 0;
      },
      [&] {
        orvix::gate::detail::Slot* mine = orvix::gate::detail::mySlotOnce();
        passed = orvix::gate::detail::countIn(mine, orvix::gate::detail::Nested::Refused);
        callSlot.store(mine, std::memory_order_relaxed);
      },
      [&] {
        const bool missed = passed && !sawInside;
        gateWord.fetch_and(~kExit);
        return missed;
      },
      [&] {
        if (passed) orvix::gate::detail::countOut(callSlot.load(std::memory_order_relaxed));
      });
  gateWord.fetch_and(~(kExit | kFenced));
  return result;
}

int gateLitmus(long rounds) {
  if ((orvix::gate::detail::gateWord.load() & orvix::gate::detail::kFenced) != 0) {
    std::printf("fenced: the kernel makes no barrier for the exit\n");
    return 0;
  }
  const orvix::test::RaceResult missed = countInsMissed(rounds, Barrier::Exits);
  const orvix::test::RaceResult closed = countInsMissed(rounds, Barrier::Close);
  const orvix::test::RaceResult fenced = countInsMissed(rounds, Barrier::Calls);
  const orvix::test::RaceResult control = countInsMissed(rounds, Barrier::None);
  std::printf("missed %ld closed %ld fenced %ld control %ld rounds %ld %ld %ld %ld\n", missed.hits,
              closed.hits, fenced.hits, control.hits, missed.rounds, closed.rounds, fenced.rounds,
              control.rounds);
  return 0;
}

Point pointNamed(const std::string& name) {
  if (name == "looked-open") return Point::GateLookedOpen;
  if (name == "claimed") return Point::GateSlotClaimed;
  if (name == "counted-in") return Point::GateCountedIn;
  if (name == "passed") return Point::GatePassed;
  if (name == "backend") return Point::BackendCalled;
  if (name == "leaving") return Point::GateLeaving;
  if (name == "left") return Point::GateLeft;
  fail("no such point");
}

// A host's prepare handler logs; a signal interrupts that call inside the gate, and its handler
// forks: a fork nested in the thread's own fork. The interrupted call goes on in the parent and
// in the inner child, which then finishes the outer fork itself. The prepare handler's call in
// the nested fork is made while the thread's own call is inside: dropped, and counted once, in
// the parent before the nested fork copied it. Every process logs, exits and counts back to
// zero. No thread is started: glibc allows the nested fork only then.
int forkNestedInOwnFork() {
  Logger& logger = Logger::Instance();
  forkOnSignal();
  if (::pthread_atfork([] { ORVIX_WARN("prepare handler"); }, nullptr, nullptr) != 0) {
    fail("pthread_atfork failed");
  }
  setHook([](Point point) {
    if (role == Role::Caller && point == Point::GateCountedIn) {
      role = Role::None;
      ::raise(SIGUSR1);
    } else if (point == Point::ExitGaveUp) {
      fail("the exit waited for a call that had left");
    }
  });
  role = Role::Caller;
  const pid_t outer = ::fork();
  if (orvix::gate::nestedCallsDropped() != 1)
    fail("the nested prepare handler's call was not dropped");
  if (outer == 0) {
    if (orvix::gate::callsInside() != 0) fail("a child's count is not its own calls");
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "child line");
    std::exit(0);
  }
  if (outer < 0 || forkedPid < 0) fail("fork failed");
  expectChildExitsCleanly(outer);
  if (orvix::gate::callsInside() != 0) fail("a parent's count did not return to zero");
  if (forkedChild != 0) std::exit(0);
  expectChildExitsCleanly(forkedPid);
  return 0;
}

// Another thread is inside setLogLevel, between storing the reported level and applying it,
// when a thread forks: the fork goes on at once. With `childSets` the child sets its own level
// and uses it; without, it sets none and must use the one reported (the setter's Debug), not the
// Info still in effect at the fork. Either way its debug line is written and its trace line not.
int forkLevelHeld(bool childSets) {
  Logger& logger = Logger::Instance();
  // 0: setLogLevel is half-way; 1: let it go on.
  setHook([](Point point) {
    if (role == Role::Setter && point == Point::LevelStored) {
      signal(0).set();
      signal(1).wait();
    }
  });
  std::thread([&logger, childSets] {
    role = Role::Setter;
    logger.setLogLevel(childSets ? LogLevelType::Warn : LogLevelType::Debug);
  }).detach();
  signal(0).wait();
  if (Logger::shouldLog(LogLevelType::Debug)) fail("the setter applied its level before the fork");
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (childSets) logger.setLogLevel(LogLevelType::Debug);
    logger.log_(LogLevelType::Debug, "dir/child.cpp", 7, "child line");
    logger.log_(LogLevelType::Trace, "dir/child.cpp", 8, "below the level");
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  signal(1).set();
  return 0;
}

// The host's prepare handler waits for a call of another thread: the fork holds no gate that the
// call waits at, so the call writes its line and the fork goes on.
int forkHandlerWaitsForCall() {
  Logger& logger = Logger::Instance();
  // 0: the other thread's call has returned.
  setHook([](Point point) {
    if (point != Point::ForkPrepared || signal(1).isSet()) return;
    signal(1).set();
    std::thread([] {
      Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "call during the fork");
      signal(0).set();
    }).detach();
    if (!signal(0).waitFor(kPatience)) fail("a call of another thread waited for the fork");
  });
  forkAChildThatLogs(logger);
  return 0;
}

// The UTC offsets of two zones that need no zone file, in seconds east.
constexpr const char* kZoneAhead = "<+0530>-5:30";
constexpr long kAhead = 5 * 3600 + 30 * 60;
constexpr const char* kZoneBehind = "<-0200>2";
constexpr long kBehind = -2 * 3600;

long long secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "HH:MM:SS" of `utc` at `offset`, by plain arithmetic.
std::string timeOfDayAt(long long utc, long offset) {
  long long ofDay = (utc + offset) % 86400;
  if (ofDay < 0) ofDay += 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", ofDay / 3600, ofDay / 60 % 60,
                ofDay % 60);
  return text;
}

// Logs `text` into a pipe in place of standard output, checks that the line's time of day is
// the time at `offset` east of UTC, and then writes the line to standard output.
void logAtOffset(Logger& logger, const char* text, long offset) {
  int fds[2];
  if (::pipe(fds) != 0) fail("pipe failed");
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(fds[1], 1);
  const long long before = secondsNow();
  logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "%s", text);
  const long long after = secondsNow();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  char line[512];
  const ssize_t n = ::read(fds[0], line, sizeof line);
  ::close(fds[0]);
  if (n < 10) fail("no line came out");
  const std::string written(line, static_cast<std::size_t>(n));
  if (written.compare(1, 8, timeOfDayAt(before, offset)) != 0 &&
      written.compare(1, 8, timeOfDayAt(after, offset)) != 0) {
    std::fprintf(stderr, "expected %s, line %s", timeOfDayAt(before, offset).c_str(),
                 written.c_str());
    fail("the line shows another time of day");
  }
  if (::write(1, written.data(), written.size()) != n) fail("write failed");
}

// Waits, at most ten seconds, until thread `tid` of this process is blocked in the system call
// `number` (SYS_read, say; the numbers differ between architectures), and its first argument is
// `firstArgument` if that is not null ("0x3" for fd 3): what /proc/self/task/<tid>/syscall starts
// with. Allocates nothing: the thread waited for may hold malloc's lock.
bool waitUntilInSystemCall(const std::atomic<long>& tid, long number, const char* firstArgument) {
  char call[32];
  std::snprintf(call, sizeof call, "%ld %s", number, firstArgument == nullptr ? "" : firstArgument);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (tid.load() == 0) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", tid.load());
    const int fd = ::open(path, O_RDONLY);
    char line[32] = {};
    const ssize_t n = fd < 0 ? -1 : ::read(fd, line, sizeof line - 1);
    if (fd >= 0) ::close(fd);
    if (n > 0 && std::strncmp(line, call, std::strlen(call)) == 0) return true;
  }
}

// Another thread holds the C library's time-zone lock when a thread forks: it is inside tzset(),
// reading a zone file that is a FIFO nobody writes. Every local-time conversion in the child
// would wait for that lock for ever (glibc does not reset it at a fork). The child must log, at
// the offset the parent's logger last knew, and exit.
int forkTimeLockHeld() {
  ::setenv("TZ", kZoneAhead, 1);
  ::tzset();
  Logger& logger = Logger::Instance();
  char dir[] = "/tmp/orvix-zone-XXXXXX";
  if (::mkdtemp(dir) == nullptr) fail("mkdtemp failed");
  const std::string fifo = std::string(dir) + "/zone";
  if (::mkfifo(fifo.c_str(), 0600) != 0) fail("mkfifo failed");
  ::setenv("TZ", (":" + fifo).c_str(), 1);
  static std::atomic<long> holderTid{0};
  std::thread holder([] {
    holderTid = ::syscall(SYS_gettid);
    ::tzset();
  });
  // The holder has taken the lock once it is opening the FIFO, which then has a reader: a writer
  // that will not wait can open it from that moment on. The holder then reads the zone's bytes,
  // with the lock, until the writer closes; the fork comes once it waits in that read, and so
  // holds no other lock (a sanitizer's allocator's, say).
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) {
      fail("the zone file was never opened");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!waitUntilInSystemCall(holderTid, SYS_read, nullptr)) {
    fail("the holder never read the zone file");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    logAtOffset(logger, "child line", kAhead);
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  ::close(writer);
  holder.join();
  ::unlink(fifo.c_str());
  ::rmdir(dir);
  return 0;
}

// The zone changes (TZ and tzset, as a host may do) after the logger last converted, and the
// process forks before it converts again. A child of a process that had threads makes no
// conversion and keeps the offset the logger knew; a child of a process that never had a second
// thread converts as the C library does. The parent converts in either case.
int forkTimeZoneChanged(bool threads) {
  ::setenv("TZ", kZoneAhead, 1);
  ::tzset();
  Logger& logger = Logger::Instance();
  if (threads) std::thread([] {}).join();
  ::setenv("TZ", kZoneBehind, 1);
  ::tzset();
  // A sanitizer's runtime may have started threads of its own: then the child is one of a
  // process with threads, whatever the scenario says.
  const bool alone = __libc_single_threaded != 0;
  if (!threads && !alone) std::fprintf(stderr, "test_points_child: the process had threads\n");
  const pid_t pid = ::fork();
  if (pid == 0) {
    logAtOffset(logger, "child line", alone ? kBehind : kAhead);
    std::exit(0);
  }
  expectChildExitsCleanly(pid);
  logAtOffset(logger, "parent line", kBehind);
  return 0;
}

// Another thread holds standard output's stdio lock (as a thread of the host inside printf does)
// while a call waits for it inside the sink, when a thread forks. glibc makes every stream's lock
// free in the child, and the library the sink's lock: the child logs and exits.
int forkStdoutLocked() {
  Logger& logger = Logger::Instance();
  // 0: the lock is held; 1: let it go; 2: the blocked call has returned.
  std::thread([] {
    ::flockfile(stdout);
    signal(0).set();
    signal(1).wait();
    ::funlockfile(stdout);
  }).detach();
  signal(0).wait();
  std::thread([&logger] {
    logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "blocked call");
    signal(2).set();
  }).detach();
  if (signal(2).waitFor(kGrace)) fail("a line was written while standard output was locked");
  forkAChildThatLogs(logger);
  signal(1).set();
  signal(2).wait();
  return 0;
}

// A message long enough that the line does not fit in the formatter's own buffer (250 bytes):
// writing it allocates.
const std::string kLongText = "long child line " + std::string(600, 'x');

// Another thread holds malloc's lock when a thread forks: it is inside malloc_stats, which prints
// to standard error under the main arena's lock, and standard error is a full pipe. glibc's fork
// takes malloc's locks before it copies the process, so it waits for that thread; the child then
// finds them free and writes a line that allocates. A sanitizer's allocator takes no such lock.
int forkMallocHeld() {
  Logger& logger = Logger::Instance();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool glibcMalloc = false;
#else
  constexpr bool glibcMalloc = true;
#endif
  int full[2];
  if (::pipe(full) != 0) fail("pipe failed");
  const int savedError = ::dup(2);
  static_cast<void>(signal(0));  // the signals' first use allocates them
  // Started before the lock is held: from then on this thread must not allocate. 3: fork now;
  // 4: the fork has returned in the parent.
  static std::atomic<pid_t> pid{-1};
  std::thread forker([&logger, savedError] {
    signal(3).wait();
    const pid_t forked = ::fork();
    if (forked == 0) {
      // The child lacks the main thread, whose stack held what main allocated.
      orvix::test::inForkedChild = true;
      ::dup2(savedError, 2);
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "%s", kLongText.c_str());
      std::exit(0);
    }
    pid = forked;
    signal(4).set();
  });
  std::thread holder;
  if (glibcMalloc) {
    ::fcntl(full[1], F_SETFL, O_NONBLOCK);
    const char block[512] = {};
    while (::write(full[1], block, sizeof block) > 0) {
    }
    while (::write(full[1], block, 1) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    std::fflush(stderr);
    ::dup2(full[1], 2);
    static std::atomic<long> holderTid{0};
    holder = std::thread([] {
      holderTid = ::syscall(SYS_gettid);
      ::malloc_stats();
    });
    // Blocked in write(2) on the full pipe, inside the arena's lock.
    if (!waitUntilInSystemCall(holderTid, SYS_write, "0x2 ")) {
      ::dup2(savedError, 2);
      fail("malloc_stats never blocked on standard error");
    }
  }
  signal(3).set();
  if (glibcMalloc) {
    if (signal(4).waitFor(kGrace)) {
      ::dup2(savedError, 2);
      fail("the fork did not wait for malloc's lock");
    }
    // Reads what malloc_stats writes until it is done, and with it the fork.
    ::fcntl(full[0], F_SETFL, O_NONBLOCK);
    char drained[4096];
    while (!signal(4).isSet()) {
      if (::read(full[0], drained, sizeof drained) <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    while (::read(full[0], drained, sizeof drained) > 0) {
    }
    holder.join();
    ::dup2(savedError, 2);
  }
  forker.join();
  ::close(full[0]);
  ::close(full[1]);
  ::close(savedError);
  if (pid.load() < 0) fail("fork failed");
  expectChildExitsCleanly(pid.load());
  return 0;
}

// The line the library's formatter writes for a record at `time`, and the one spdlog's pattern
// writes, must be the same bytes: in this process for every zone, in a child of a process with
// threads (which adds the offset it knew) for zones of one offset.
std::string formatted(spdlog::formatter& formatter, std::chrono::system_clock::time_point time) {
  spdlog::details::log_msg record(time, spdlog::source_loc{}, "my_logger", spdlog::level::warn,
                                  "a line");
  spdlog::memory_buf_t out;
  formatter.format(record, out);
  return std::string(out.data(), out.size());
}

// Differences between the two formatters over two years from `start`, stepping `step` seconds,
// and at the seconds around each change of offset found on the way.
long differencesFrom(long long start, long long step) {
  auto ours = orvix::lineFormatterForTest();
  spdlog::pattern_formatter theirs(orvix::spdlogPatternForTest());
  long differences = 0;
  long previousOffset = LONG_MIN;
  const auto check = [&](long long second, long milliseconds) {
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(second)) +
                      std::chrono::milliseconds(milliseconds);
    const std::string a = formatted(*ours, time);
    const std::string b = formatted(theirs, time);
    if (a != b && differences++ < 3)
      std::fprintf(stderr, "ours %s spdlog's %s", a.c_str(), b.c_str());
  };
  for (long long second = start; second < start + 2LL * 366 * 86400; second += step) {
    const std::time_t time = static_cast<std::time_t>(second);
    std::tm parts{};
    ::localtime_r(&time, &parts);
    if (parts.tm_gmtoff != previousOffset && previousOffset != LONG_MIN) {
      // A change of offset within the last step: find its second and check around it.
      long long low = second - step;
      long long high = second;
      while (high - low > 1) {
        const long long middle = low + (high - low) / 2;
        const std::time_t t = static_cast<std::time_t>(middle);
        std::tm p{};
        ::localtime_r(&t, &p);
        (p.tm_gmtoff == parts.tm_gmtoff ? high : low) = middle;
      }
      for (long long s = high - 2; s <= high + 2; ++s) {
        check(s, 0);
        check(s, 999);
      }
    }
    previousOffset = parts.tm_gmtoff;
    check(second, 7);
    check(second, 500);
  }
  return differences;
}

int timeOfDayAsSpdlog() {
  // From 2026-01-01 00:00:00 UTC, in steps that are prime to a day.
  constexpr long long kStart = 1767225600;
  constexpr long long kStep = 7919;
  const char* const zones[] = {"UTC0",
                               kZoneAhead,
                               kZoneBehind,
                               "CET-1CEST,M3.5.0,M10.5.0/3",
                               "<-0330>3:30<-0230>,M3.2.0,M11.1.0",
                               "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45"};
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    if (differencesFrom(kStart, kStep) != 0) {
      std::fprintf(stderr, "in zone %s\n", zone);
      fail("the library's line differs from spdlog's");
    }
  }
  // A child of a process with threads: zones of one offset, which the child knows from the
  // parent's last conversion, also across midnight in either direction.
  std::thread([] {}).join();
  for (const char* zone : {"UTC0", kZoneAhead, kZoneBehind, "<+14>-14", "<-12>12"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    auto parent = orvix::lineFormatterForTest();
    static_cast<void>(formatted(*parent, std::chrono::system_clock::now()));
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (differencesFrom(kStart, kStep) != 0) {
        std::fprintf(stderr, "in zone %s, in a child\n", zone);
        fail("the library's line in a child differs from spdlog's");
      }
      std::exit(0);
    }
    expectChildExitsCleanly(pid);
  }
  Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "same bytes");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc >= 2 ? argv[1] : "";
  if (scenario == "late-entry") return lateEntry();
  if (scenario == "entry-during-close") return entryDuringClose();
  if (scenario == "counted-then-refused") return countedThenRefused();
  if (scenario == "counted-at-exit") return countedAtExit();
  if (scenario == "exit-fences-the-calls") return exitFencesTheCalls();
  if (scenario == "level-race") return levelRace(Point::LevelStored);
  if (scenario == "level-race-applying") return levelRace(Point::LevelRead);
  if (scenario == "exit-in-signal-handler") return exitInSignalHandler();
  if (scenario == "exit-deadline") return stuckAtExit(Role::Caller);
  if (scenario == "exit-deadline-setter") return stuckAtExit(Role::Setter);
  if (scenario == "fork-setter-reshutting") return forkSetterReshutting();
  if (scenario == "exit-late-leaver") return exitLateLeaver();
  if (scenario == "exit-behind-refused-callers") return exitBehindRefusedCallers();
  if (scenario == "fork-inside-gate") return forkInsideGate();
  if (scenario == "fork-sink-held") return forkSinkHeld();
  if (scenario == "fork-in-child-mend") return forkInChildMend();
  if (scenario == "fork-own-text-buffered") return forkOwnTextBuffered();
  if (scenario == "fork-in-own-sink-call") return forkInOwnSinkCall(1);
  if (scenario == "fork-in-own-call-sink-held") return forkInOwnCallSinkHeld(0);
  if (scenario == "fork-after-own-sink-fork") return forkAfterOwnSinkFork();
  if (scenario == "fork-in-own-call-sink-held-tid-reused") return forkInOwnCallSinkHeldTidReused();
  if (scenario == "fork-in-own-sink-call-twice") return forkInOwnSinkCall(2);
  if (scenario == "fork-in-own-sink-call-nested") return forkInOwnSinkCallNested();
  if (scenario == "fork-nested-in-own-fork") return forkNestedInOwnFork();
  if (scenario == "fork-level-held") return forkLevelHeld(true);
  if (scenario == "fork-level-reported") return forkLevelHeld(false);
  if (scenario == "fork-handler-waits-for-call") return forkHandlerWaitsForCall();
  if (scenario == "exit-waits-in-later-block") return exitWaitsInLaterBlock();
  if (scenario == "slots-taken-over") return slotsTakenOver();
  if (scenario == "slots-freed-at-thread-end") return slotsFreedAtThreadEnd();
  if (scenario == "fenced-process") return fencedProcess();
  if (scenario == "signal-before-claim") return signalBeforeClaim();
  if (scenario == "fork-time-lock-held") return forkTimeLockHeld();
  if (argc == 3 && scenario == "fork-time-zone-changed") {
    return forkTimeZoneChanged(std::string(argv[2]) == "threads");
  }
  if (scenario == "fork-stdout-locked") return forkStdoutLocked();
  if (scenario == "fork-malloc-held") return forkMallocHeld();
  if (scenario == "time-of-day-as-spdlog") return timeOfDayAsSpdlog();
  if (scenario == "log-in-own-sink-call") return logInOwnSinkCall();
  if (scenario == "exit-in-own-sink-call") return exitInOwnSinkCall();
  if (scenario == "signal-storm") return signalStorm();
  if (argc == 3 && scenario == "gate-litmus") return gateLitmus(std::atol(argv[2]));
  if (argc == 3 && scenario == "fork-in-signal-handler-at") {
    return forkInSignalHandlerAt(pointNamed(argv[2]));
  }
  std::fprintf(stderr, "usage: see the comment at the top of test_points_child.cpp\n");
  return 2;
}
