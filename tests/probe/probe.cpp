// A small program for the tests that need a process of their own: it logs at the levels named on
// its command line and exits. "all" logs one line at each level after setLogLevel(Trace).
#include <orvix/Logger.h>

#include <cstring>

int main(int argc, char** argv) {
  orvix::Logger& logger = orvix::Logger::Instance();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "all") == 0) {
      logger.setLogLevel(orvix::LogLevelType::Trace);
      for (int level = 0; level <= 5; ++level) {
        logger.log_(static_cast<orvix::LogLevelType>(level), "/src/probe.cpp", 7, "level %d",
                    level);
      }
    } else if (std::strcmp(argv[i], "info") == 0) {
      ORVIX_INFO("probe info");
    } else if (std::strcmp(argv[i], "warn") == 0) {
      ORVIX_WARN("probe warn");
    }
  }
  return 0;
}
