// The reference points the benchmarks compare the library with: the least work an admitted call
// can do (format into a stack buffer, one spdlog call) and the least a dropped call can cost (a
// call of an empty variadic function in another shared library). Built as a shared library of
// its own, with the library's flags, so that these calls cross a library boundary as ours do.
#ifndef ORVIX_BENCH_FLOOR_H_
#define ORVIX_BENCH_FLOOR_H_

#include <spdlog/logger.h>

#include <string_view>

#include "orvix/Logger.h"

#if defined(__GNUC__)
#  define ORVIX_FLOOR_API __attribute__((visibility("default")))
#  define ORVIX_FLOOR_PRINTF(fmt_index, first_arg) \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#  define ORVIX_FLOOR_API
#  define ORVIX_FLOOR_PRINTF(fmt_index, first_arg)
#endif

namespace orvix::bench {

// Creates the spdlog logger "floor": the same colour sink on standard output, pattern and local
// time as the library's "my_logger". Call once before anything below.
ORVIX_FLOOR_API void floorInit();

// The "floor" logger, for the cases that call spdlog directly.
ORVIX_FLOOR_API spdlog::logger& floorLogger();

// vsnprintf into a 1024-byte stack buffer, then spdlog's plain-message call at `level`.
ORVIX_FLOOR_API void floorLog(spdlog::level::level_enum level, const char* fmt, ...)
    ORVIX_FLOOR_PRINTF(2, 3);

// The same, then spdlog's formatted call "[{}]:[{}]:{}" at debug with a file name that the
// caller has already cut out of its path.
ORVIX_FLOOR_API void floorLogDebug(std::string_view file_name, int line, const char* fmt, ...)
    ORVIX_FLOOR_PRINTF(3, 4);

// Does nothing. Takes what Logger::log_ takes, so that a call costs what passing the arguments
// across the library boundary costs.
ORVIX_FLOOR_API void floorDrop(LogLevelType level, const char* file, int line, const char* fmt, ...)
    ORVIX_FLOOR_PRINTF(4, 5);

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_FLOOR_H_
