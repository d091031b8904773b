#include "Capture.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#  include <io.h>
#  define ORVIX_DUP _dup
#  define ORVIX_DUP2 _dup2
#  define ORVIX_CLOSE _close
#  define ORVIX_FILENO _fileno
#else
#  include <unistd.h>
#  define ORVIX_DUP dup
#  define ORVIX_DUP2 dup2
#  define ORVIX_CLOSE close
#  define ORVIX_FILENO fileno
#endif

namespace orvix::test {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  file_ = std::tmpfile();
  if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  saved_ = ORVIX_DUP(1);
  if (saved_ < 0 || ORVIX_DUP2(ORVIX_FILENO(file_), 1) < 0) {
    throw std::runtime_error("redirecting standard output failed");
  }
}

StdoutCapture::~StdoutCapture() {
  if (!finished_) finish();
}

std::string StdoutCapture::finish() {
  std::fflush(stdout);
  ORVIX_DUP2(saved_, 1);
  ORVIX_CLOSE(saved_);
  finished_ = true;

  std::string output;
  std::rewind(file_);
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) output.append(chunk, n);
  std::fclose(file_);
  file_ = nullptr;
  return output;
}

std::vector<std::string> splitLines(const std::string& output) {
  std::vector<std::string> lines;
  const std::size_t end_length = std::strlen(kLineEnd);
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find(kLineEnd, start);
    if (end == std::string::npos) {
      lines.push_back("<unterminated>" + output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + end_length;
  }
  return lines;
}

namespace {

bool digitsAt(const std::string& s, std::size_t pos, std::size_t count) {
  if (pos + count > s.size()) return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

}  // namespace

std::optional<LogLine> parseLine(const std::string& line) {
  // "[HH:MM:SS.mmm] [" is 16 characters.
  if (line.size() < 16 || line[0] != '[' || !digitsAt(line, 1, 2) || line[3] != ':' ||
      !digitsAt(line, 4, 2) || line[6] != ':' || !digitsAt(line, 7, 2) || line[9] != '.' ||
      !digitsAt(line, 10, 3) || line.compare(13, 3, "] [") != 0) {
    return std::nullopt;
  }
  const std::size_t close = line.find("] ", 16);
  if (close == std::string::npos) return std::nullopt;
  LogLine parsed{line.substr(1, 12), line.substr(16, close - 16), line.substr(close + 2)};
  static const char* const kNames[] = {"trace", "debug", "info", "warning", "error", "critical"};
  for (const char* name : kNames) {
    if (parsed.level == name) return parsed;
  }
  return std::nullopt;
}

}  // namespace orvix::test
