// Test support: lets a group of threads start together on any machine.
#ifndef ORVIX_TESTS_SUPPORT_START_LINE_H_
#define ORVIX_TESTS_SUPPORT_START_LINE_H_

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvix::test {

// Releases `count` threads at once, so that they really start together. A thread that arrives
// yields for a while, so that where all of them run they leave within microseconds of each other,
// and then sleeps until the last one arrives: with fewer CPUs than threads, a waiting thread gives
// its CPU to those still on their way instead of taking turns with them.
class StartLine {
 public:
  explicit StartLine(int count) : waiting_(count) {}

  void arriveAndWait() {
    if (waiting_.fetch_sub(1) == 1) {
      // Taken and let go so that a thread between its look under the lock and its sleep is
      // asleep before the notification, not in between.
      { const std::lock_guard<std::mutex> lock(mutex_); }
      open_.notify_all();
      return;
    }
    for (int i = 0; i < kYields; ++i) {
      if (waiting_.load() == 0) return;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    open_.wait(lock, [this] { return waiting_.load() == 0; });
  }

 private:
  // Around a millisecond where the thread has a CPU of its own.
  static constexpr int kYields = 2000;

  std::atomic<int> waiting_;
  std::mutex mutex_;
  std::condition_variable open_;
};

}  // namespace orvix::test

#endif  // ORVIX_TESTS_SUPPORT_START_LINE_H_
