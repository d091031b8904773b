// No heap per call: an admitted message is formatted on the stack and handed to spdlog from there.
//
// This binary replaces the global operator new and, on glibc, malloc, calloc and realloc with
// counting versions. The library and spdlog are shared libraries, so their allocations bind to
// these definitions too (symbol interposition): a count of zero covers the whole call, spdlog's
// part included. Where that does not hold (a DLL on Windows keeps its own allocator) or a
// sanitizer owns the allocator, the tests skip.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <orvix/Logger.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/Capture.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define ORVIX_SANITIZED 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
      __has_feature(memory_sanitizer)
#    define ORVIX_SANITIZED 1
#  endif
#endif

#if defined(__GLIBC__) && !defined(ORVIX_SANITIZED)
#  define ORVIX_COUNTS_ALLOCATIONS 1
#endif

namespace {

// Counted only while countAllocations runs its body. Atomics with no constructor to run, so that
// the replacements work from the first allocation of the process on.
std::atomic<bool> counting{false};
std::atomic<long> new_calls{0};
std::atomic<long> malloc_calls{0};

}  // namespace

#if defined(ORVIX_COUNTS_ALLOCATIONS)

namespace {

void noteNew() {
  if (counting.load(std::memory_order_relaxed)) new_calls.fetch_add(1, std::memory_order_relaxed);
}
void noteMalloc() {
  if (counting.load(std::memory_order_relaxed)) {
    malloc_calls.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

// glibc's own entry points, so that the replacements need no dlsym (which itself allocates).
// Over-aligned new and the memalign family are left alone: neither the library nor spdlog nor fmt
// imports them.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

extern "C" void* malloc(std::size_t size) noexcept {
  noteMalloc();
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
  noteMalloc();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) noexcept {
  noteMalloc();
  return __libc_realloc(pointer, size);
}

void* operator new(std::size_t size) {
  noteNew();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  noteNew();
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
// Out of line, so that GCC does not pair an inlined `new` with this free() and warn of a mismatch.
[[gnu::noinline]] static void release(void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

#endif  // ORVIX_COUNTS_ALLOCATIONS

namespace orvix {
namespace {

struct Counts {
  long news;
  long mallocs;
};

// Counts the allocations of every thread while `body` runs.
template <typename Body>
Counts countAllocations(Body&& body) {
  new_calls = 0;
  malloc_calls = 0;
  counting = true;
  body();
  counting = false;
  return {new_calls.load(), malloc_calls.load()};
}

#if defined(ORVIX_COUNTS_ALLOCATIONS)
#  define ORVIX_SKIP_UNLESS_COUNTING() static_cast<void>(0)
#else
#  define ORVIX_SKIP_UNLESS_COUNTING()                                                     \
    GTEST_SKIP() << "allocations inside the shared libraries cannot be counted from this " \
                    "binary here (no glibc symbol interposition, or a sanitizer owns the " \
                    "allocator)"
#endif

// Paths far beyond the small-string buffer, each ending in a short file name so that the
// longest line below (debug prefix plus a 200-character message) stays within spdlog's line
// buffer.
std::vector<std::string> longPaths() {
  const std::string dirs = "/home/builds/src/orvix-gateway/services/ingest/handlers/http/";
  return {
      dirs + "handler.cpp",
      "C:\\work\\" + std::string(150, 'w') + "\\src\\handler.cpp",
      dirs + std::string(300, 'd') + "/mixed\\handler.cpp",
  };
}

TEST(AllocTest, AdmittedCallsAllocateNothingAtAnyLevel) {
  ORVIX_SKIP_UNLESS_COUNTING();
  const std::vector<std::string> paths = longPaths();
  std::vector<std::string> messages;
  for (const std::size_t length : {0u, 1u, 15u, 16u, 31u, 100u, 199u, 200u}) {
    messages.emplace_back(length, 'm');
  }
  const LogLevelType levels[] = {
      LogLevelType::Trace,          LogLevelType::Debug, LogLevelType::Info,
      LogLevelType::Warn,           LogLevelType::Error, LogLevelType::Critical,
      static_cast<LogLevelType>(9),  // written at info
  };
  constexpr int kRounds = 20;

  Logger& logger = Logger::Instance();
  test::StdoutCapture capture;
  logger.setLogLevel(LogLevelType::Trace);
  // First use of the sink, the clock and the time zone may allocate once; not per call.
  for (const LogLevelType level : levels) {
    logger.log_(level, paths[0].c_str(), 4321, "%s", messages.back().c_str());
  }

  long calls = 0;
  const Counts counts = countAllocations([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (const LogLevelType level : levels) {
        for (const std::string& path : paths) {
          for (const std::string& message : messages) {
            logger.log_(level, path.c_str(), 4321, "%s", message.c_str());
            logger.log_(level, path.c_str(), 7, "request %d took %d us from %s", round, 734,
                        "10.20.30.40");
            // The rate-limited statements' own way to spdlog.
            ORVIX_LOG_EVERY_N(level, 1, "%s", message.c_str());
            // Statements format their typed arguments through fmt, and through the C library
            // for the conversions fmt does not spell as printf does.
            ORVIX_LOG(level, "request %d from %s took %.3f ms", round, "10.20.30.40", 27.4183);
            ORVIX_LOG(level, "%a %10s %Lf %ls %-8p %#.0o", 1.5, "\xC3\xA9t\xC3\xA9", 2.5L, L"wide",
                      static_cast<void*>(nullptr), 0U);
            calls += 5;
          }
        }
      }
    }
  });
  logger.setLogLevel(LogLevelType::Info);
  const std::vector<std::string> lines = test::splitLines(capture.finish());

  // Every call was admitted and written, so the count covers the whole path through spdlog.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(calls) + std::size(levels));
  EXPECT_EQ(counts.news, 0) << "operator new calls during " << calls << " log calls";
  EXPECT_EQ(counts.mallocs, 0) << "malloc calls during " << calls << " log calls";
}

TEST(AllocTest, DroppedCallsAllocateNothing) {
  ORVIX_SKIP_UNLESS_COUNTING();
  const std::vector<std::string> paths = longPaths();
  Logger& logger = Logger::Instance();
  test::StdoutCapture capture;
  logger.setLogLevel(LogLevelType::Error);
  const Counts counts = countAllocations([&] {
    for (int i = 0; i < 1000; ++i) {
      logger.log_(LogLevelType::Warn, paths[1].c_str(), i, "dropped %d %s", i, "x");
      logger.log_(static_cast<LogLevelType>(-3), paths[2].c_str(), i, "dropped");
    }
  });
  logger.setLogLevel(LogLevelType::Info);
  EXPECT_EQ(test::splitLines(capture.finish()).size(), 0u);
  EXPECT_EQ(counts.news, 0);
  EXPECT_EQ(counts.mallocs, 0);
}

// The limit of the claim above, and proof that the counters see into the shared libraries:
// spdlog renders each line into a buffer of 250 bytes on the stack and moves it to the heap when
// a line is longer, once per such call. The library's own part still allocates nothing. fmt's
// buffer takes that memory with operator new up to fmt 10, and with malloc since fmt 11.
TEST(AllocTest, SpdlogAllocatesForLinesBeyondItsBuffer) {
  ORVIX_SKIP_UNLESS_COUNTING();
  const std::string message(600, 'l');
  Logger& logger = Logger::Instance();
  test::StdoutCapture capture;
  logger.log_(LogLevelType::Info, "warm.cpp", 1, "%s", message.c_str());
  constexpr long kCalls = 50;
  const Counts counts = countAllocations([&] {
    for (long i = 0; i < kCalls; ++i) {
      logger.log_(LogLevelType::Info, "long.cpp", 1, "%s", message.c_str());
    }
  });
  capture.finish();
#if FMT_VERSION < 110000
  EXPECT_GE(counts.news, kCalls);
#endif
  EXPECT_GE(counts.mallocs, kCalls);
}

// At trace and debug the "[file name]:[line]:" prefix is written on the library's stack, in front
// of the message, so a line longer than spdlog's buffer allocates there exactly as often as an
// info line of the same message does: the prefix adds no buffer of its own.
TEST(AllocTest, PrefixAddsNoAllocationBeyondSpdlogs) {
  ORVIX_SKIP_UNLESS_COUNTING();
  const std::string message(600, 'l');
  const LogLevelType levels[] = {LogLevelType::Info, LogLevelType::Debug, LogLevelType::Trace};
  Logger& logger = Logger::Instance();
  test::StdoutCapture capture;
  logger.setLogLevel(LogLevelType::Trace);
  for (const LogLevelType level : levels) logger.log_(level, "warm.cpp", 1, "%s", message.c_str());
  constexpr long kCalls = 50;
  std::vector<Counts> counts;
  for (const LogLevelType level : levels) {
    counts.push_back(countAllocations([&] {
      for (long i = 0; i < kCalls; ++i) {
        logger.log_(level, "some/dir/long.cpp", 4321, "%s", message.c_str());
      }
    }));
  }
  logger.setLogLevel(LogLevelType::Info);
  capture.finish();
  EXPECT_GE(counts[0].mallocs, kCalls);
  for (std::size_t i = 1; i < counts.size(); ++i) {
    EXPECT_EQ(counts[i].news, counts[0].news) << "level " << static_cast<int>(levels[i]);
    EXPECT_EQ(counts[i].mallocs, counts[0].mallocs) << "level " << static_cast<int>(levels[i]);
  }
}

// The room in front of the message holds a file name of up to 239 bytes with the longest line
// number ("-2147483648"); a longer name must take fmt's way, into a buffer of its own, whose 250
// bytes such a name overflows: one allocation more than an error line (a level name of the same
// length) of the same text. Outside a sanitizer this is the one sign that a name the room cannot
// hold was not written in front of the message, below the start of the stack buffer, where the
// line still comes out right.
TEST(AllocTest, FileNamesBeyondThePrefixRoomTakeFmtsBuffer) {
  ORVIX_SKIP_UNLESS_COUNTING();
  struct Case {
    std::size_t nameLength;
    long extraPerCall;
  };
  const Case cases[] = {{1, 0},   {200, 0}, {238, 0}, {239, 0}, {240, 1},
                        {245, 1}, {250, 1}, {251, 1}, {260, 1}};
  const int lines[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, -1};
  // Long enough that every line of a name beyond the room passes fmt's 250 bytes, short enough
  // that no line passes 375, where a buffer grows a second time.
  const std::string message = "request took 734 us";
  constexpr long kCalls = 20;
  struct Extra {
    std::string what;
    long expected;
    long counted;
  };
  std::vector<Extra> extras;
  Logger& logger = Logger::Instance();
  test::StdoutCapture capture;
  logger.setLogLevel(LogLevelType::Trace);
  logger.log_(LogLevelType::Debug, "warm.cpp", 1, "%s", message.c_str());
  for (const Case& c : cases) {
    const std::string name(c.nameLength, 'n');
    const std::string path = "some/dir/" + name;
    for (const int line : lines) {
      const std::string text = "[" + name + "]:[" + std::to_string(line) + "]:" + message;
      const Counts debug = countAllocations([&] {
        for (long i = 0; i < kCalls; ++i) {
          logger.log_(LogLevelType::Debug, path.c_str(), line, "%s", message.c_str());
        }
      });
      const Counts error = countAllocations([&] {
        for (long i = 0; i < kCalls; ++i) {
          logger.log_(LogLevelType::Error, "x.cpp", 1, "%s", text.c_str());
        }
      });
      extras.push_back({"a file name of " + std::to_string(c.nameLength) + " bytes at line " +
                            std::to_string(line),
                        c.extraPerCall * kCalls, debug.mallocs - error.mallocs});
    }
  }
  logger.setLogLevel(LogLevelType::Info);
  // Every call was written, so each count covers the whole path through spdlog.
  EXPECT_EQ(test::splitLines(capture.finish()).size(),
            1 + extras.size() * 2 * static_cast<std::size_t>(kCalls));
  for (const Extra& extra : extras) EXPECT_EQ(extra.counted, extra.expected) << extra.what;
}

}  // namespace
}  // namespace orvix
