// A small program for the tests that need a process of their own: it logs at the levels named on
// its command line and exits. "all" logs one line at each level after setLogLevel(Trace);
// "threads" has kThreads threads log kLinesPerThread lines each, at every level in turn.
#include <orvix/Logger.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 500;

// Line i of thread t: level i % 6, and a padding of t's letter whose length varies with i.
void logFromThreads(orvix::Logger& logger) {
  logger.setLogLevel(orvix::LogLevelType::Trace);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      const std::string padding(300, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i) {
        logger.log_(static_cast<orvix::LogLevelType>(i % 6), "/src/probe.cpp", 9, "t=%d i=%d %.*s",
                    t, i, (i * 37 + t) % 300, padding.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  orvix::Logger& logger = orvix::Logger::Instance();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "all") == 0) {
      logger.setLogLevel(orvix::LogLevelType::Trace);
      for (int level = 0; level <= 5; ++level) {
        logger.log_(static_cast<orvix::LogLevelType>(level), "/src/probe.cpp", 7, "level %d",
                    level);
      }
    } else if (std::strcmp(argv[i], "threads") == 0) {
      logFromThreads(logger);
    } else if (std::strcmp(argv[i], "info") == 0) {
      ORVIX_INFO("probe info");
    } else if (std::strcmp(argv[i], "warn") == 0) {
      ORVIX_WARN("probe warn");
    }
  }
  return 0;
}
