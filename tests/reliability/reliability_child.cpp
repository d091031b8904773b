// Helper program for the reliability tests: each scenario logs in a way that has gone wrong in
// logging libraries before, and the test that runs it reads its standard output and exit status.
// Problems the program sees itself go to standard error and make it exit with 1.
//
//   reliability_child stress               16 writers at every level, a level flipper, a reader
//   reliability_child exit-while-logging   returns from main while 8 threads are logging
//   reliability_child exit-while-blocked   returns from main while a thread is blocked logging
//                                          into a pipe that nobody reads
//   reliability_child fork <children> <threads> <hung-limit> [handlers-before|handlers-after]
//                                          forks <children> times while <threads> threads log;
//                                          each child logs a line and exits. With a last
//                                          argument, fork handlers of the program's own, registered
//                                          before or after the logger is built, log through it
//                                          and through a spdlog console logger of the program's
//   reliability_child fork-busy-children <forks> <threads> <child-threads> <ms> [converting]
//                                          forks <forks> times while <threads> threads log to
//                                          /dev/null; each child starts <child-threads> threads
//                                          that log for <ms> ms, joins them and exits. With
//                                          "converting", a thread of the host converts the local
//                                          time meanwhile (localtime_r), as host code does
//   reliability_child hostile <lines>      logs <lines> lines of every level and length
//   reliability_child plugins <path> <cycles> <threads> <lines>
//                                          loads, uses and unloads a logging plugin <cycles>
//                                          times, the threads taking turns, while a host thread
//                                          logs
//   reliability_child default-logger-at-exit
//                                          makes "my_logger" spdlog's default logger and returns
//                                          from main; a static built before the logger logs
//                                          through that default from its destructor
#include <dlfcn.h>
#include <fcntl.h>
#include <orvix/Logger.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>  // the registry is shared with this process
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ForkedChildLeaks.h"
#include "StressPlan.h"
#include "WaitChild.h"

namespace {

using orvix::Logger;
using orvix::LogLevelType;

std::atomic<int> failures{0};

void fail(const std::string& what) {
  std::fprintf(stderr, "reliability_child: %s\n", what.c_str());
  failures.fetch_add(1);
}

LogLevelType level(std::int32_t value) { return static_cast<LogLevelType>(value); }

// Waits until `done` holds, for what threads that run are certain to get to, sleeping between
// its looks: those threads may need this one's CPU. The test's own deadline bounds it.
template <typename Done>
void waitUntil(Done done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

int stress() {
  namespace plan = orvix::test::stress;
  Logger& logger = Logger::Instance();
  std::atomic<int> writersLeft{plan::kThreads};
  std::atomic<long> strayLevels{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < plan::kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string padding;
      for (std::size_t k = 0; k < plan::kMaxPadding; ++k) padding += plan::paddingChar(t, k);
      for (int i = 0; i < plan::kLinesPerThread; ++i) {
        const std::int32_t l = plan::levelOf(t, i);
        logger.log_(level(l), plan::kSourcePath, i, "t=%d i=%d l=%d |%.*s", t, i, l,
                    static_cast<int>(plan::paddingOf(t, i)), padding.c_str());
      }
      writersLeft.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    while (writersLeft.load() > 0) {
      for (std::int32_t v = plan::kFlipFirst; v <= plan::kFlipLast; ++v) {
        logger.setLogLevel(level(v));
      }
    }
  });
  threads.emplace_back([&] {
    while (writersLeft.load() > 0) {
      const auto seen = static_cast<std::int32_t>(logger.getLogLevel());
      if (seen < plan::kFlipFirst || seen > plan::kFlipLast) {
        strayLevels.fetch_add(1);
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  if (strayLevels.load() != 0) {
    fail("getLogLevel returned a value never set, " + std::to_string(strayLevels.load()) + "x");
  }
  return 0;
}

int exitWhileLogging() {
  constexpr int kLoggers = 8;
  constexpr long kLinesFirst = 200;
  static std::atomic<long> written[kLoggers];
  Logger& logger = Logger::Instance();
  for (int t = 0; t < kLoggers; ++t) {
    std::thread([&logger, t] {
      const std::string padding(static_cast<std::size_t>(t) * 100, static_cast<char>('a' + t));
      for (long i = 0;; ++i) {
        logger.log_(t % 2 == 0 ? LogLevelType::Info : LogLevelType::Error, __FILE__, __LINE__,
                    "t=%d i=%ld %s|", t, i, padding.c_str());
        if (t == 0 && i % 64 == 0) logger.setLogLevel(level(static_cast<std::int32_t>(i % 3)));
        written[t].fetch_add(1);
      }
    }).detach();
  }
  // Return while they are all in full swing.
  for (int t = 0; t < kLoggers; ++t) {
    waitUntil([t] { return written[t].load() >= kLinesFirst; });
  }
  return 0;
}

// Writes `text` to standard error at once, bypassing stdio: used from exit handlers.
void say(const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = ::write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Returns from main once the logging thread is blocked in write(2) on a standard output that its
// reader does not empty. Standard error tells the test when the exit began (just before the
// logger's destructor runs) and when the logger let it go on (just after), while the writer is
// still blocked.
int exitWhileBlocked() {
  // Exit handlers run in the reverse order of their registration: the first runs after the
  // logger's destructor, the second before it.
  std::atexit([] { say("the logger let the exit go on\n"); });
  Logger& logger = Logger::Instance();
  std::atexit([] { say("exit began\n"); });

  static std::atomic<pid_t> writer{0};
  std::thread([&logger] {
    writer = static_cast<pid_t>(::syscall(SYS_gettid));
    const std::string padding(200, 'z');
    for (long n = 0;; ++n) {
      logger.log_(LogLevelType::Warn, __FILE__, __LINE__, "n=%ld %s", n, padding.c_str());
    }
  }).detach();
  const std::string writeToStdout = std::to_string(SYS_write) + " 0x1 ";
  waitUntil([&writeToStdout] {
    if (writer.load() == 0) return false;
    std::ifstream in("/proc/self/task/" + std::to_string(writer.load()) + "/syscall");
    std::string call;
    std::getline(in, call);
    return call.rfind(writeToStdout, 0) == 0;
  });
  return 0;
}

// Logs until told to stop; the lines carry the thread's number and a running count. No heap
// memory of its own, so that a child forked while it runs has nothing to leak.
struct ForkLogger {
  int thread = 0;
  pthread_t handle{};
  std::atomic<bool> started{false};
  static std::atomic<bool> stop;

  static void* run(void* self) {
    ForkLogger& me = *static_cast<ForkLogger*>(self);
    for (long i = 0; !stop.load(); ++i) {
      Logger::Instance().log_(LogLevelType::Info, __FILE__, __LINE__, "thread t=%d i=%ld",
                              me.thread, i);
      me.started = true;
    }
    return nullptr;
  }
};
std::atomic<bool> ForkLogger::stop{false};

// The fork handlers a program registers for itself, as start-up code and libraries do: each logs
// one line through the logger and one through a spdlog console logger of the program's own, which
// writes under the same console mutex as the logger's sink when spdlog is shared.
std::atomic<int> forkNumber{0};
std::shared_ptr<spdlog::logger> hostLogger;

void logFromHandler(const char* handler) {
  const int k = forkNumber.load();
  ORVIX_WARN("%s handler k=%d via orvix", handler, k);
  hostLogger->warn("{} handler k={} via spdlog", handler, k);
}

void registerHostForkHandlers() {
  if (::pthread_atfork([] { logFromHandler("prepare"); }, [] { logFromHandler("parent"); },
                       [] { logFromHandler("child"); }) != 0) {
    fail("pthread_atfork failed");
  }
}

// Starts a thread for each of `threads`, and waits until every one of them is writing.
bool startForkLoggers(std::vector<ForkLogger>& threads) {
  for (std::size_t t = 0; t < threads.size(); ++t) {
    ForkLogger& thread = threads[t];
    thread.thread = static_cast<int>(t);
    if (::pthread_create(&thread.handle, nullptr, ForkLogger::run, &thread) != 0) {
      fail("pthread_create failed");
      return false;
    }
  }
  for (const ForkLogger& thread : threads) {
    waitUntil([&thread] { return thread.started.load(); });
  }
  return true;
}

// Forks `children` times, one child after another, while `threadCount` threads log. Each child
// logs one line and calls exit(0). A child that has not ended 5 s after its fork is killed and
// counted as hung; after `hungLimit` of them no more children are forked. `handlers` is empty,
// "handlers-before" or "handlers-after": when the program's own fork handlers are registered.
int forkWhileLogging(int children, int threadCount, int hungLimit, const std::string& handlers) {
  constexpr auto kChildLimit = std::chrono::seconds(5);
  if (!handlers.empty()) {
    hostLogger = spdlog::stdout_color_mt("host");
    hostLogger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
  }
  if (handlers == "handlers-before") registerHostForkHandlers();
  Logger& logger = Logger::Instance();
  if (handlers == "handlers-after") registerHostForkHandlers();
  std::vector<ForkLogger> threads(static_cast<std::size_t>(threadCount));
  // Fork only once every thread is writing.
  if (!startForkLoggers(threads)) return 1;
  logger.log_(LogLevelType::Info, __FILE__, __LINE__, "forking %d children", children);

  int hung = 0;
  for (int k = 0; k < children && hung < hungLimit; ++k) {
    forkNumber = k;
    const pid_t pid = ::fork();
    if (pid < 0) {
      fail("fork failed");
      break;
    }
    if (pid == 0) {
      orvix::test::inForkedChild = true;
      logger.log_(LogLevelType::Error, __FILE__, __LINE__, "child k=%d", k);
      std::exit(0);
    }
    int status = 0;
    if (!orvix::test::waitWithin(pid, kChildLimit, status)) {
      fail("child " + std::to_string(k) + " hung, killed after 5 s");
      ++hung;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("child " + std::to_string(k) + " ended with status " + std::to_string(status));
    }
  }
  ForkLogger::stop = true;
  for (ForkLogger& thread : threads) ::pthread_join(thread.handle, nullptr);
  return 0;
}

int hostile(long lines) {
  Logger& logger = Logger::Instance();
  logger.setLogLevel(LogLevelType::Trace);
  const std::string padding(1500, 'x');
  for (long i = 0; i < lines; ++i) {
    const auto l = static_cast<std::int32_t>(i % 7);  // 0 to 5 and 6
    logger.log_(level(l), "dir/hostile.cpp", static_cast<int>(i), "i=%ld %.*s|", i,
                static_cast<int>(i * 37 % 1500), padding.c_str());
  }
  // Reaching this line is the point: every call returned.
  std::fprintf(stderr, "log_ returned %ld times\n", lines);
  return 0;
}

std::size_t registeredLoggers() {
  std::size_t count = 0;
  spdlog::apply_all([&count](const std::shared_ptr<spdlog::logger>&) { ++count; });
  return count;
}

int plugins(const char* path, int cycles, int threadCount, int lines) {
  Logger& logger = Logger::Instance();
  const std::shared_ptr<spdlog::logger> registered = spdlog::get("my_logger");
  if (!registered) fail("no my_logger in spdlog's registry");
  const std::size_t loggersBefore = registeredLoggers();

  std::atomic<bool> done{false};
  std::thread host([&] {
    for (long n = 0; !done.load(); ++n) {
      logger.log_(LogLevelType::Error, __FILE__, __LINE__, "host n=%ld", n);
    }
  });

  std::mutex mutex;
  std::condition_variable turnChanged;
  int turn = 0;  // the cycle to run next; thread turn % threadCount runs it
  std::vector<std::thread> loaders;
  for (int t = 0; t < threadCount; ++t) {
    loaders.emplace_back([&, t] {
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        turnChanged.wait(lock, [&] { return turn >= cycles || turn % threadCount == t; });
        if (turn >= cycles) return;
        const int cycle = turn;

        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
          fail(std::string("dlopen: ") + dlerror());
        } else {
          using LogFn = void* (*)(int, int);
          auto log = reinterpret_cast<LogFn>(dlsym(handle, "orvixPluginLog"));
          if (log == nullptr) {
            fail("no orvixPluginLog in the plugin");
          } else if (log(cycle, lines) != &logger) {
            fail("cycle " + std::to_string(cycle) + ": the plugin sees another instance");
          }
          if (dlclose(handle) != 0) fail(std::string("dlclose: ") + dlerror());
          // Make sure the module really went away, or the loop would test nothing.
          if (void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
            fail("cycle " + std::to_string(cycle) + ": the plugin stayed loaded");
            dlclose(still);
          }
        }
        if (spdlog::get("my_logger") != registered || registeredLoggers() != loggersBefore) {
          fail("cycle " + std::to_string(cycle) + ": spdlog's registry changed");
        }
        ++turn;
        turnChanged.notify_all();
      }
    });
  }
  for (std::thread& loader : loaders) loader.join();
  done = true;
  host.join();
  return 0;
}

// Built on first use, which logs, so that spdlog's registry is built first and outlives it.
struct Service {
  Service() {
    spdlog::set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    spdlog::info("service up");
  }
  ~Service() { spdlog::info("service down"); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
};

int defaultLoggerAtExit() {
  static Service service;
  Logger::Instance().log_(LogLevelType::Warn, __FILE__, __LINE__, "main: logger built");
  spdlog::set_default_logger(spdlog::get("my_logger"));
  spdlog::warn("main: through my_logger");
  return 0;
}

// As forkWhileLogging, with children that live and log a while on threads of their own, as the
// workers of a prefork server do: each child's lines cross second boundaries, and so convert the
// time of day, with whatever the parent's threads held at the fork. Everything goes to
// /dev/null; what counts is that every child ends, within 200 times its work.
int forkBusyChildren(int forks, int threadCount, int childThreads, int milliseconds,
                     bool converting) {
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull < 0 || ::dup2(devNull, 1) < 0) {
    fail("cannot write to /dev/null");
    return 1;
  }
  ::close(devNull);
  const auto childLimit = std::chrono::milliseconds(200 * milliseconds);
  Logger& logger = Logger::Instance();
  std::vector<ForkLogger> threads(static_cast<std::size_t>(threadCount));
  if (!startForkLoggers(threads)) return 1;
  // Holds the C library's time-zone lock much of the time, so that many forks find it held.
  std::thread converter;
  if (converting) {
    converter = std::thread([] {
      while (!ForkLogger::stop.load()) {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        ::localtime_r(&now, &parts);
      }
    });
  }
  for (int k = 0; k < forks; ++k) {
    const pid_t pid = ::fork();
    if (pid < 0) {
      fail("fork failed");
      break;
    }
    if (pid == 0) {
      orvix::test::inForkedChild = true;
      std::atomic<bool> done{false};
      std::vector<std::thread> workers;
      for (int t = 0; t < childThreads; ++t) {
        workers.emplace_back([&logger, &done, k, t] {
          for (long i = 0; !done.load(); ++i) {
            logger.log_(LogLevelType::Info, __FILE__, __LINE__, "child k=%d t=%d i=%ld", k, t, i);
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      done = true;
      for (std::thread& worker : workers) worker.join();
      std::exit(0);
    }
    int status = 0;
    if (!orvix::test::waitWithin(pid, childLimit, status)) {
      fail("child " + std::to_string(k) + " hung, killed after " +
           std::to_string(childLimit.count()) + " ms");
      break;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("child " + std::to_string(k) + " ended with status " + std::to_string(status));
    }
  }
  ForkLogger::stop = true;
  for (ForkLogger& thread : threads) ::pthread_join(thread.handle, nullptr);
  if (converter.joinable()) converter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "stress" && argc == 2) {
    stress();
  } else if (scenario == "exit-while-logging" && argc == 2) {
    return exitWhileLogging();
  } else if (scenario == "exit-while-blocked" && argc == 2) {
    return exitWhileBlocked();
  } else if (scenario == "fork" && (argc == 5 || argc == 6)) {
    forkWhileLogging(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                     argc == 6 ? argv[5] : "");
  } else if (scenario == "fork-busy-children" && (argc == 6 || argc == 7)) {
    forkBusyChildren(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     argc == 7 && std::string(argv[6]) == "converting");
  } else if (scenario == "hostile" && argc == 3) {
    hostile(std::atol(argv[2]));
  } else if (scenario == "plugins" && argc == 6) {
    plugins(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  } else if (scenario == "default-logger-at-exit" && argc == 2) {
    return defaultLoggerAtExit();
  } else {
    std::fprintf(stderr, "usage: see the comment at the top of reliability_child.cpp\n");
    return 2;
  }
  return failures.load() == 0 ? 0 : 1;
}
