// How long ~Logger takes while threads log back to back: each repetition is a child process of
// its own (this program again, started with kExitChildFlag), whose threads log without pause
// until its main returns; the destructor alone is timed, between two atexit handlers, one
// registered before the logger is built (it runs after the destructor) and one after (before
// it). Linux only.
#ifndef ORVIX_BENCH_EXIT_ROW_H_
#define ORVIX_BENCH_EXIT_ROW_H_

#include <string>

namespace orvix::bench {

// The numbers of logging threads of the exit table.
inline constexpr int kExitThreadCounts[] = {4, 8, 16, 32};

// ~Logger gives up waiting after 250 ms; a child's exit that took as long did.
inline constexpr double kExitGaveUpMs = 250;

// argv[1] of a child: kExitChildFlag followed by the number of logging threads and the
// descriptor that takes the figure, separated by a comma.
inline constexpr char kExitChildFlag[] = "--orvix_exit_child=";

// Runs a child whose `threads` threads log back to back while it exits, and returns the time its
// ~Logger took, in milliseconds, in `ms`. On failure returns false and says why in `error`.
bool measureExit(int threads, double& ms, std::string& error);

// The child's main: `arguments` is argv[1] after kExitChildFlag.
int exitChildMain(const char* arguments);

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_EXIT_ROW_H_
