// Test support: captures what the process writes to its real standard output, and parses the
// logger's lines.
#ifndef ORVIX_TESTS_SUPPORT_CAPTURE_H_
#define ORVIX_TESTS_SUPPORT_CAPTURE_H_

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvix::test {

// The line end spdlog writes on this platform.
#if defined(_WIN32)
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

// Redirects file descriptor 1 into a temporary file for the lifetime of the object, so that
// writes through the C library's stdout (what spdlog's sink uses) land there. A file rather than
// a pipe, so that a test writing many lines cannot block on a full pipe. On Windows, where the
// sink writes to the standard output handle it took when it was built, the process's standard
// output handle goes to one file from start-up on, and a capture returns what was appended to it
// during its lifetime.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores standard output and returns everything written since construction.
  std::string finish();

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  bool finished_ = false;
  [[maybe_unused]] long long start_ =
      0;  // Windows: where this capture begins in the process's capture file
};

// Splits output into lines at kLineEnd. Text after the last line end (a torn line) is returned
// as a last element prefixed with "<unterminated>", so that comparisons show it.
std::vector<std::string> splitLines(const std::string& output);

// One logger line, "[HH:MM:SS.mmm] [level] text", taken apart.
struct LogLine {
  std::string time;   // HH:MM:SS.mmm
  std::string level;  // spdlog's level name
  std::string text;   // everything after the level's closing bracket and blank
};

// Parses a line without colour codes; nullopt when it is not exactly of the logger's form.
std::optional<LogLine> parseLine(const std::string& line);

// The text of each line, or "<not a log line: ...>" for one that parseLine rejects, so that a
// comparison shows it.
std::vector<std::string> textsOf(const std::vector<std::string>& lines);

// Convenience: captures the output of `body` and returns its lines.
template <typename Body>
std::vector<std::string> captureLines(Body&& body) {
  StdoutCapture capture;
  body();
  return splitLines(capture.finish());
}

}  // namespace orvix::test

#endif  // ORVIX_TESTS_SUPPORT_CAPTURE_H_
