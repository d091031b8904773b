/*
 * Gives tests the text a process writes to standard output and takes the logger's lines apart. A
 * StdoutCapture marks or redirects the output when built, and finish() hands back the bytes
 * written since; splitLines, parseLine and textsOf then work on that text alone. The Windows
 * captures share one process-wide file and differ only in their start offset, while elsewhere each
 * capture owns a temporary file and puts descriptor 1 back when it ends.
 */
#include "Capture.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

#if defined(_WIN32)
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <unistd.h>
#  define ORVIX_DUP dup
#  define ORVIX_DUP2 dup2
#  define ORVIX_CLOSE close
#  define ORVIX_FILENO fileno
#endif

namespace orvix::test {

#if defined(_WIN32)

namespace {

// spdlog's Windows sink writes with WriteFile to the handle that GetStdHandle(STD_OUTPUT_HANDLE)
// gave when the logger was built, and keeps it; redirecting the C library's descriptor 1 later
// would not reach it. So standard output is pointed at one capture file for the whole test
// process, before main and so before any logger exists, and each StdoutCapture reads what was
// appended after its construction. The C library's stdout, where GoogleTest reports, is left as
// it was.
class ProcessCapture {
 public:
  ProcessCapture() {
    char dir[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "orv", 0, path) == 0) {
      throw std::runtime_error("creating the capture file failed");
    }
    // Both handles are open on the same file at once, so each open must permit the other's access;
    // FILE_SHARE_DELETE is needed because the file is opened delete-on-close.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    write_ = CreateFileA(path, GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // A second handle has its own file position, so seeking and reading never move the place where
    // the logger writes next.
    read_ = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (write_ == INVALID_HANDLE_VALUE || read_ == INVALID_HANDLE_VALUE ||
        !SetStdHandle(STD_OUTPUT_HANDLE, write_)) {
      throw std::runtime_error("redirecting standard output failed");
    }
  }
  ProcessCapture(const ProcessCapture&) = delete;
  ProcessCapture& operator=(const ProcessCapture&) = delete;

  long long size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(write_, &size)) throw std::runtime_error("GetFileSizeEx failed");
    return size.QuadPart;
  }

  std::string readFrom(long long offset) const {
    LARGE_INTEGER position{};
    position.QuadPart = offset;
    if (!SetFilePointerEx(read_, position, nullptr, FILE_BEGIN)) {
      throw std::runtime_error("SetFilePointerEx failed");
    }
    std::string output;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(read_, chunk, sizeof chunk, &n, nullptr) && n > 0) output.append(chunk, n);
    return output;
  }

 private:
  HANDLE write_ = INVALID_HANDLE_VALUE;
  HANDLE read_ = INVALID_HANDLE_VALUE;
};

ProcessCapture& processCapture() {
  static ProcessCapture capture;
  return capture;
}

// Initialising this constant forces the function-local static to be built during start-up instead
// of at the first capture.
[[maybe_unused]] const bool kCaptureInstalled = (processCapture(), true);

}  // namespace

StdoutCapture::StdoutCapture() : start_(processCapture().size()) {}

StdoutCapture::~StdoutCapture() = default;

std::string StdoutCapture::finish() { return processCapture().readFrom(start_); }

#else

StdoutCapture::StdoutCapture() {
  // Text still buffered from before the capture must go to the old output; flushed later, it would
  // land in the capture file.
  std::fflush(stdout);
  file_ = std::tmpfile();
  if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
  saved_ = ORVIX_DUP(1);
  if (saved_ < 0 || ORVIX_DUP2(ORVIX_FILENO(file_), 1) < 0) {
    throw std::runtime_error("redirecting standard output failed");
  }
}

// Restores standard output when the captured body throws before finish() is reached.
StdoutCapture::~StdoutCapture() {
  if (!finished_) finish();
}

// Call at most once: it closes both saved_ and file_.
std::string StdoutCapture::finish() {
  // Flush while descriptor 1 still points at the file, or the buffered tail would miss the
  // capture.
  std::fflush(stdout);
  ORVIX_DUP2(saved_, 1);
  ORVIX_CLOSE(saved_);
  finished_ = true;

  std::string output;
  // The duplicated descriptor shares its offset with file_, which therefore stands at the end of
  // what was written.
  std::rewind(file_);
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) output.append(chunk, n);
  std::fclose(file_);
  file_ = nullptr;
  return output;
}

#endif

std::vector<std::string> splitLines(const std::string& output) {
  std::vector<std::string> lines;
  const std::size_t end_length = std::strlen(kLineEnd);
  std::size_t start = 0;
  // Output ending in a line end leaves start at size(), so no empty last element is added:
  // "a\n\nb\n" gives "a", "", "b".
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
    // The cast matters because isdigit is undefined for negative char values.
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
  // The first "] " after the level's start ends the level, so later ones stay in the text. In
  // "[12:34:56.789] [info] up", close is 20, the level is the 4 characters from 16, and the text
  // starts at 22.
  const std::size_t close = line.find("] ", 16);
  if (close == std::string::npos) return std::nullopt;
  LogLine parsed{line.substr(1, 12), line.substr(16, close - 16), line.substr(close + 2)};
  static const char* const kNames[] = {"trace", "debug", "info", "warning", "error", "critical"};
  for (const char* name : kNames) {
    if (parsed.level == name) return parsed;
  }
  return std::nullopt;
}

std::vector<std::string> textsOf(const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    const auto parsed = parseLine(line);
    // A rejected line still yields an element, so indices match those of the input.
    texts.push_back(parsed ? parsed->text : "<not a log line: " + line + ">");
  }
  return texts;
}

}  // namespace orvix::test
