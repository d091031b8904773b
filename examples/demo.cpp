// A first look at OrvixBase: every level, a level change, the trace/debug prefix and several
// threads sharing the one logger. Run it on a terminal to see the level names in colour.
#include <orvix/Logger.h>

#include <thread>
#include <vector>

int main() {
  orvix::Logger& logger = orvix::Logger::Instance();

  ORVIX_INFO("OrvixBase demo: the level starts at %d (info)",
             static_cast<int>(logger.getLogLevel()));
  ORVIX_TRACE("not shown: trace is below the starting level");
  ORVIX_DEBUG("not shown: debug is below the starting level");
  ORVIX_WARN("disk %s is %d%% full", "/var", 91);
  ORVIX_ERROR("request %d failed: %s", 17, "connection reset");
  ORVIX_CRITICAL("braces are text, not format fields: {}");

  logger.setLogLevel(orvix::LogLevelType::Trace);
  ORVIX_INFO("level set to trace: trace and debug now carry the file name and line");
  ORVIX_TRACE("entering %s", "main");
  ORVIX_DEBUG("connected to %s:%d", "localhost", 8080);

  std::vector<std::thread> workers;
  for (int id = 0; id < 4; ++id) {
    workers.emplace_back([id] {
      for (int i = 0; i < 3; ++i)
        ORVIX_INFO("worker %d, message %d: lines never interleave", id, i);
    });
  }
  for (std::thread& worker : workers) worker.join();

  logger.setLogLevel(orvix::LogLevelType::Warn);
  ORVIX_INFO("not shown: info is below warn");
  ORVIX_WARN("level set to warn: only warnings, errors and critical messages from here on");
  return 0;
}
