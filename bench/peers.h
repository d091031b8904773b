// Other logging libraries, each set up as close as it gets to the library's line: synchronous,
// flushed after every line, time stamp, level and message on standard output. Their statements
// live in peers.cpp, so that Boost.Log's and log4cxx's headers reach no other unit; each row
// therefore pays one plain call more than a statement inlined into the loop (a few instructions
// against the thousands that a line costs).
#ifndef ORVIX_BENCH_PEERS_H_
#define ORVIX_BENCH_PEERS_H_

namespace orvix::bench {

// Builds the peers' loggers on first use; later calls do nothing.
void peersInit();

// One line through Boost.Log's severity_logger_mt at info, streamed as its users write it.
void boostLogLine();
void boostLogFloatLine();

// One line through log4cxx's LOG4CXX_INFO, streamed as its users write it.
void log4cxxLine();
void log4cxxFloatLine();

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_PEERS_H_
