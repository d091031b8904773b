// Compiled, not run: every statement macro, as callers write them, is clean under strict
// warnings at each language standard and at each ORVIX_ACTIVE_LEVEL, with the header reached
// through -I and through -isystem (the CTest commands set them). Among the cases: an unbraced
// if/else, whose else must bind to the caller's if (-Wdangling-else), variables used only in a
// statement that the floor removes, which must not turn into unused-variable warnings, and
// statements nested in one another's arguments, none of whose names may shadow another's
// (-Wshadow, GCC's -Wshadow=local, Clang's -Wshadow-uncaptured-local).
#include <orvix/Logger.h>

#include <cstddef>

void other();

void statements(bool condition, orvix::LogLevelType level, std::size_t n, unsigned count,
                double period) {
  if (condition)
    ORVIX_INFO("x");
  else
    other();

  if (condition)
    ORVIX_LOG(level, "level %d", static_cast<int>(level));
  else if (n > 2)
    ORVIX_LOG_EVERY_N(level, n, "every %zu", n);
  else
    ORVIX_LOG_FIRST_N(level, count, "first %u", count);

  for (int i = 0; i < 3; ++i)
    if (i == 1)
      ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Warn, period, "i %d", i);
    else
      ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Warn, 2, "whole seconds");

  const int only_traced = 7;
  ORVIX_TRACE("trace %d", only_traced);
  ORVIX_DEBUG("debug");
  ORVIX_INFO("info %s", "text");
  ORVIX_WARN("warn %ld", 1L);
  ORVIX_ERROR("error %c", 'e');
  ORVIX_CRITICAL("critical %f", period);
  ORVIX_LOG_EVERY_N(orvix::LogLevelType::Info, 10, "every ten");
  ORVIX_LOG_EVERY_N(orvix::LogLevelType::Info, -1, "every one");
  ORVIX_LOG_FIRST_N(orvix::LogLevelType::Error, 5u, "first five");
  ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Info, 0.5, "twice a second");
}

int nested(orvix::LogLevelType level, int value) {
  ORVIX_INFO("%d", [&] {
    ORVIX_WARN("x");
    return 1;
  }());
  ORVIX_LOG(
      level, "%d %d",
      [&] {
        ORVIX_LOG(level, "inner %d", [&] {
          ORVIX_ERROR("innermost");
          return value;
        }());
        return value;
      }(),
      value);
  ORVIX_LOG_EVERY_N(level, 2, "%d", [&] {
    ORVIX_LOG_EVERY_N(level, 3, "inner %d", value);
    ORVIX_LOG_FIRST_N(level, 3, "inner");
    return value;
  }());
  ORVIX_LOG_FIRST_N(level, 2, "%d", [&] {
    ORVIX_LOG_FIRST_N(level, 3, "inner %d", value);
    ORVIX_LOG_EVERY_SEC(level, 1, "inner");
    return value;
  }());
  ORVIX_LOG_EVERY_SEC(level, 1, "%d", [&] {
    ORVIX_LOG_EVERY_SEC(level, 2, "inner %d", value);
    ORVIX_LOG_EVERY_N(level, 3, "inner");
    return value;
  }());
  return value;
}
