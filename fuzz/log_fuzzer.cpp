// libFuzzer target: arbitrary bytes as the source path, as a "%s" argument and as the levels,
// through Logger::log_ and Logger::Impl::getFileName. Built from the library's sources so that
// the private backend is reachable; standard output goes to a memory file that is checked after
// every call.
//
// Input: byte 0 the level for setLogLevel (sign-extended), bytes 1 to 4 the message level (a
// little-endian int32), the rest the path, then a NUL, then the argument (either may hold any
// byte; getFileName also gets the whole rest, NULs included).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "../src/LoggerImpl.h"

namespace {

using orvix::Logger;
using orvix::LogLevelType;

// Logger::impl_ and Logger::Impl are private. Access is not checked on the template argument of
// an explicit instantiation, which hands the member pointer to a friend defined here.
template <auto Member>
struct ImplAccess {
  friend constexpr auto implMember() { return Member; }
};
constexpr auto implMember();
template struct ImplAccess<&Logger::impl_>;

int outputFd = -1;

// Every byte string that begins the UTF-8 encoding of some code point and is shorter than it:
// what a cut may leave of a character. Built from the encoder's side, not by reading lead bytes.
std::set<std::string> utf8Starts;

std::string utf8Encode(std::uint32_t code) {
  const auto unit = [](std::uint32_t bits) { return static_cast<char>(bits); };
  if (code < 0x80) return std::string(1, unit(code));
  if (code < 0x800) return {unit(0xC0 | (code >> 6)), unit(0x80 | (code & 0x3F))};
  if (code < 0x10000) {
    return {unit(0xE0 | (code >> 12)), unit(0x80 | ((code >> 6) & 0x3F)),
            unit(0x80 | (code & 0x3F))};
  }
  return {unit(0xF0 | (code >> 18)), unit(0x80 | ((code >> 12) & 0x3F)),
          unit(0x80 | ((code >> 6) & 0x3F)), unit(0x80 | (code & 0x3F))};
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "log_fuzzer: %s\n", what);
    std::abort();
  }
}

// What the logger makes of any value: 0 to 5 stand, every other value is Info.
std::int32_t effective(std::int32_t level) { return level >= 0 && level <= 5 ? level : 2; }

const char* levelName(std::int32_t effectiveLevel) {
  static const char* const kNames[] = {"trace", "debug", "info", "warning", "error", "critical"};
  return kNames[effectiveLevel];
}

std::string takeOutput() {
  std::string out;
  char chunk[4096];
  ssize_t n = 0;
  ::lseek(outputFd, 0, SEEK_SET);
  while ((n = ::read(outputFd, chunk, sizeof chunk)) > 0)
    out.append(chunk, static_cast<std::size_t>(n));
  require(::ftruncate(outputFd, 0) == 0, "ftruncate");
  ::lseek(outputFd, 0, SEEK_SET);
  return out;
}

void checkFileName(const std::string& path) {
  Logger& logger = Logger::Instance();
  const std::string name = (*(logger.*implMember())).getFileName(path);
  require(name.size() <= path.size(), "file name longer than the path");
  require(path.compare(path.size() - name.size(), name.size(), name) == 0,
          "file name is not the end of the path");
  require(name.find_first_of("/\\") == std::string::npos, "file name holds a separator");
  if (name.size() < path.size()) {
    const char before = path[path.size() - name.size() - 1];
    require(before == '/' || before == '\\', "file name stops short of the last separator");
  }
  require(orvix::fileNameOf(path) == name, "fileNameOf and getFileName disagree");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  outputFd = ::memfd_create("log_fuzzer_stdout", 0);
  require(outputFd >= 0, "memfd_create");
  std::fflush(stdout);
  require(::dup2(outputFd, STDOUT_FILENO) == STDOUT_FILENO, "dup2");
  for (std::uint32_t code = 0x80; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;  // surrogates have no encoding
    const std::string encoded = utf8Encode(code);
    for (std::size_t k = 1; k < encoded.size(); ++k) utf8Starts.insert(encoded.substr(0, k));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const auto setLevel = static_cast<std::int32_t>(static_cast<std::int8_t>(data[0]));
  std::int32_t level = 0;
  std::memcpy(&level, data + 1, sizeof level);
  const std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
  const std::size_t nul = rest.find('\0');
  const std::string path = rest.substr(0, nul);
  const std::string arg = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  const int line = static_cast<int>(size) - 1000;

  Logger& logger = Logger::Instance();
  logger.setLogLevel(static_cast<LogLevelType>(setLevel));
  require(logger.getLogLevel() == static_cast<LogLevelType>(setLevel), "getLogLevel changed");
  takeOutput();

  logger.log_(static_cast<LogLevelType>(level), path.c_str(), line, "%s", arg.c_str());
  const std::string out = takeOutput();

  // The threshold and spdlog's level both follow setLogLevel.
  const std::int32_t threshold = effective(setLevel);
  const bool admitted = level >= threshold && effective(level) >= threshold;
  if (!admitted) {
    require(out.empty(), "a message below the level was written");
  } else {
    std::string text(arg.c_str());  // %s stops at the first NUL
    if (text.size() > 1023) {
      text.resize(1023);
      // A cut inside a UTF-8 character drops the k bytes it left of it, and only those: bytes
      // that start no character stay.
      for (std::size_t k = 1; k <= 3; ++k) {
        if (utf8Starts.count(text.substr(text.size() - k)) != 0) {
          text.resize(text.size() - k);
          break;
        }
      }
    }
    if (level == 0 || level == 1) {
      text =
          "[" + std::string(orvix::fileNameOf(path)) + "]:[" + std::to_string(line) + "]:" + text;
    }
    // "[HH:MM:SS.mmm" is 13 characters.
    const std::string tail = std::string("] [") + levelName(effective(level)) + "] " + text + "\n";
    require(
        out.size() == 13 + tail.size() && out[0] == '[' && out.compare(13, tail.size(), tail) == 0,
        "the line is not the message");
  }

  checkFileName(path);
  checkFileName(rest);
  return 0;
}
