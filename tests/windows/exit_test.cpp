// main returning while threads log. Windows ends the other threads, possibly inside the logger,
// before it destroys the DLL's statics; the process must still end at once, with main's exit
// code, and what it wrote must be whole lines.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/Capture.h"

namespace orvix {
namespace {

constexpr int kRuns = 20;
// Far above a run under Wine on a loaded machine (a second or two); a run that hangs still fails
// here, within CTest's limit for the whole test.
constexpr DWORD kExitLimitMs = 30000;
constexpr int kThreads = 8;  // as in exit_child.cpp

enum class Output { File, Pipe };

struct OutputCase {
  const char* name;
  Output output;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c) { return out << c.name; }

struct ExitRun {
  bool ended = false;  // within the limit
  DWORD exitCode = 0;
  std::string output;
  std::string error;  // set when the run could not be made
};

std::string besideThisProgram(const char* name) {
  char path[MAX_PATH];
  const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, size);
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

// Starts the exit child with its standard output on `out` (an inheritable handle), and waits at
// most kExitLimitMs for it to end; a child still running then is terminated.
void runAndWait(HANDLE out, ExitRun& run, const std::function<void()>& whileRunning) {
  std::string commandLine = "\"" + besideThisProgram(ORVIX_EXIT_CHILD) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    run.error = "CreateProcess failed: " + std::to_string(GetLastError());
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(out);
  std::thread reader(whileRunning);
  run.ended = WaitForSingleObject(process.hProcess, kExitLimitMs) == WAIT_OBJECT_0;
  if (!run.ended) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hProcess);
  reader.join();
}

ExitRun runExitChild(Output output) {
  ExitRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (output == Output::Pipe) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0) ||
        !SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0)) {
      run.error = "CreatePipe failed";
      return run;
    }
    // Read while the child runs, so that a full pipe cannot hold it up.
    runAndWait(writeEnd, run, [&] {
      char chunk[65536];
      DWORD n = 0;
      while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0)
        run.output.append(chunk, n);
    });
    CloseHandle(readEnd);
    return run;
  }
  char dir[MAX_PATH];
  char path[MAX_PATH];
  if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "orx", 0, path) == 0) {
    run.error = "no temporary file";
    return run;
  }
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    run.error = "CreateFile failed";
    return run;
  }
  runAndWait(file, run, [] {});
  std::ifstream in(path, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileA(path);
  return run;
}

class WindowsExitTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WindowsExitTest, MainReturnsWhileEightThreadsLogAndTheProcessEndsWithItsExitCode) {
  for (int k = 0; k < kRuns; ++k) {
    const ExitRun run = runExitChild(GetParam().output);
    ASSERT_EQ(run.error, "");
    ASSERT_TRUE(run.ended) << "run " << k << ": still running after " << kExitLimitMs << " ms";
    ASSERT_EQ(run.exitCode, 7u) << "run " << k;

    const auto lines = test::splitLines(run.output);
    // Every thread wrote 100 lines or more before main returned.
    ASSERT_GE(lines.size(), static_cast<std::size_t>(kThreads * 100)) << "run " << k;
    std::vector<long> next(kThreads, 0);
    for (const std::string& raw : lines) {
      const auto line = test::parseLine(raw);
      ASSERT_TRUE(line) << "run " << k << ": " << raw;
      int t = -1;
      long i = -1;
      int consumed = 0;
      ASSERT_EQ(std::sscanf(line->text.c_str(), "t=%d i=%ld %n", &t, &i, &consumed), 2) << raw;
      ASSERT_TRUE(t >= 0 && t < kThreads) << raw;
      EXPECT_EQ(line->level, t % 2 == 0 ? "info" : "warning") << raw;
      EXPECT_EQ(line->text.substr(static_cast<std::size_t>(consumed)),
                std::string(static_cast<std::size_t>(t) * 50, static_cast<char>('a' + t)) + "|")
          << raw;
      EXPECT_EQ(i, next[static_cast<std::size_t>(t)]) << raw;
      next[static_cast<std::size_t>(t)] = i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, WindowsExitTest,
                         ::testing::Values(OutputCase{"File", Output::File},
                                           OutputCase{"Pipe", Output::Pipe}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orvix
