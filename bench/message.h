// The messages the cases log, and the source position of the log_ rows. Free of includes, so
// that compiled_out.cpp can share it without the cases, which it must not compile under its
// own floor.
#ifndef ORVIX_BENCH_MESSAGE_H_
#define ORVIX_BENCH_MESSAGE_H_

namespace orvix::bench {

// A source path as long as a real project's (80 characters); CMake gives the statements' __FILE__
// the same one.
inline constexpr char kPath[] = ORVIX_BENCH_PATH;
static_assert(sizeof kPath - 1 == 80, "the path is meant to be 80 characters long");
inline constexpr int kLine = 120;
// The statements take only a literal as their format, hence the macro; kFormat is the same text
// for the other rows.
#define ORVIX_BENCH_FORMAT "request %d took %d us from %s"
inline constexpr char kFormat[] = ORVIX_BENCH_FORMAT;
inline constexpr char kFormatLine[] = "request %d took %d us from %s\n";
inline constexpr int kRequest = 48213;
inline constexpr int kMicros = 734;
inline constexpr char kPeer[] = "10.20.30.40";

// The message with a floating-point argument: an int, a short string and a double, whose %.3f
// takes printf's floating-point path (and fmt's, in the "{:.3f}" rows).
#define ORVIX_BENCH_FLOAT_FORMAT "request %d from %s took %.3f ms"
inline constexpr char kFloatFormat[] = ORVIX_BENCH_FLOAT_FORMAT;
inline constexpr double kMillis = 27.4183;

}  // namespace orvix::bench

#endif  // ORVIX_BENCH_MESSAGE_H_
