// A program as users write them: threads that log for as long as the process lives, and a main
// that returns while they do. Its exit code is main's: 7, so that it cannot be taken for success
// or for a crash.
#include <orvix/Logger.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

int main() {
  constexpr int kThreads = 8;
  static std::atomic<long> written[kThreads];
  orvix::Logger& logger = orvix::Logger::Instance();
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&logger, t] {
      const std::string padding(static_cast<std::size_t>(t) * 50, static_cast<char>('a' + t));
      for (long i = 0;; ++i) {
        logger.log_(t % 2 == 0 ? orvix::LogLevelType::Info : orvix::LogLevelType::Warn, __FILE__,
                    __LINE__, "t=%d i=%ld %s|", t, i, padding.c_str());
        written[t].fetch_add(1);
      }
    }).detach();
  }
  // Return while they are all in full swing. Sleeping between looks: they need the CPUs.
  for (const std::atomic<long>& count : written) {
    while (count.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 7;
}
