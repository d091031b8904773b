// A construction that runs out of memory part way, at each allocation in turn. Whatever it had
// registered in spdlog's registry is gone again, so the next Instance() can succeed. And a
// destruction that runs out of memory still leaves the host's spdlog a default logger.
//
// This binary replaces the global operator new; it interposes on the allocations made inside the
// library and inside libspdlog as well.
#include <gtest/gtest.h>
#include <orvix/Logger.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "support/Capture.h"

namespace {

// Allocations left before the injected failure; negative when no failure is armed.
thread_local long g_allocations_left = -1;

void* allocate(std::size_t size) {
  if (g_allocations_left == 0) {
    g_allocations_left = -1;
    throw std::bad_alloc();
  }
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orvix {
namespace {

TEST(ConstructionTest, FailureAtAnyAllocationLeavesNothingRegistered) {
  // Build spdlog's registry before counting, so that its own start-up is not what fails.
  ASSERT_EQ(spdlog::get("my_logger"), nullptr);

  long failures = 0;
  Logger* logger = nullptr;
  for (long k = 0; logger == nullptr; ++k) {
    ASSERT_LT(k, 10000) << "construction never succeeded";
    g_allocations_left = k;
    try {
      logger = &Logger::Instance();
    } catch (const std::bad_alloc&) {
      ++failures;
      EXPECT_EQ(spdlog::get("my_logger"), nullptr) << "after a failure at allocation " << k;
    }
    g_allocations_left = -1;
  }
  ASSERT_GT(failures, 0);

  const auto lines = test::captureLines([&] {
    logger->log_(LogLevelType::Warn, "app.cpp", 1, "built after %ld failures", failures);
  });
  ASSERT_EQ(lines.size(), 1u);
  const auto parsed = test::parseLine(lines[0]);
  ASSERT_TRUE(parsed) << lines[0];
  EXPECT_EQ(parsed->level, "warning");
}

// The logger's destruction at exit needs memory when the host made "my_logger" spdlog's default,
// for the copy that takes its place. Without it the destruction must still return, and leave
// "my_logger" registered as the host's default, rather than let the exception end the process.
TEST(ConstructionTest, DestructionWithNoMemoryForTheDefaultsCopyKeepsTheDefault) {
  // Builds spdlog's registry, which is then destroyed after everything registered below.
  ASSERT_EQ(spdlog::get("my_logger"), nullptr);
  EXPECT_EXIT(
      {
        // Exit handlers run in the reverse order of their registration: this one after the
        // logger's destruction, the one below before it.
        std::atexit([] {
          const auto fallback = spdlog::default_logger();
          std::fprintf(stderr, "default %s, registered %d\n",
                       fallback ? fallback->name().c_str() : "null",
                       spdlog::get("my_logger") == fallback ? 1 : 0);
        });
        Logger::Instance();
        spdlog::set_default_logger(spdlog::get("my_logger"));
        std::atexit([] { g_allocations_left = 0; });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "default my_logger, registered 1");
}

}  // namespace
}  // namespace orvix
