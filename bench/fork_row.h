// What a fork costs while threads log: the fork() call and the logging threads' CPU time, with
// the library and with the floor. Each logger runs in a child process of its own (this program
// again, started with kForkChildFlag), because the library registers its fork handlers when the
// logger is built and they would otherwise run in the floor's forks too. Linux only.
#ifndef ORVIX_BENCH_FORK_ROW_H_
#define ORVIX_BENCH_FORK_ROW_H_

#include <string>

namespace orvix::bench {

enum class ForkLogger { Ours, Floor };

// The threads that log while the child's main thread forks.
inline constexpr int kForkLoggingThreads = 4;

// What one child measured over its forks.
struct ForkFigures {
  double fork_us = 0;          // fork() in the parent, from the call to its return: median
  double fork_wait_us = 0;     // fork() and the waitpid for the child that exits at once: median
  double slowest_fork_us = 0;  // the slowest fork() call
  double cpu_ns_per_line = 0;  // the logging threads' CPU time, all of them, per line written
  double lines_per_ms = 0;     // the lines of all logging threads per millisecond of forking
};

// argv[1] of a child: kForkChildFlag followed by "ours" or "floor", the number of forks and the
// descriptor that takes the figures, separated by commas.
inline constexpr char kForkChildFlag[] = "--orvix_fork_child=";

// Runs a child that logs through `logger` from kForkLoggingThreads threads and forks `forks`
// times meanwhile, and waits for its figures. On failure returns false and says why in `error`.
bool measureForks(ForkLogger logger, int forks, ForkFigures& figures, std::string& error);

// Starts this program again with `argument` followed by the number of a pipe's write end, and
// collects what the child writes there until it exits. False, with `error` naming `row`, if the
// child could not be run or failed.
bool runRowChild(std::string argument, const char* row, std::string& reply, std::string& error);

// The child's main: `arguments` is argv[1] after kForkChildFlag.
int forkChildMain(const char* arguments);

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_FORK_ROW_H_
