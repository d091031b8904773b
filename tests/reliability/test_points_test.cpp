// The races of the exit gate, setLogLevel, the exit deadline and fork, played out in the order
// that would show a fault, by a build of the library whose test points stop threads on cue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Racers.h"
#include "support/Capture.h"

namespace orvix {
namespace {

struct RaceCase {
  std::string scenario;            // the helper's arguments, separated by blanks
  std::vector<std::string> texts;  // the messages it writes, in any order
};

std::ostream& operator<<(std::ostream& out, const RaceCase& c) { return out << c.scenario; }

// What a fork from a signal handler leaves written: the interrupted call's line by both
// processes if the fork came before it was written, once if after, and the other thread's call.
const std::vector<std::string> kWrittenTwice = {"interrupted call", "interrupted call",
                                                "other call"};
const std::vector<std::string> kWrittenOnce = {"interrupted call", "other call"};

class RaceTest : public ::testing::TestWithParam<RaceCase> {
 protected:
  // One scenario forks from a signal handler, which is what it tests; glibc's fork allocates
  // there, and ThreadSanitizer reports every allocation inside a signal handler.
  void SetUp() override { test::addThreadSanitizerOption("report_signal_unsafe=0"); }
};

// Whether the child said that this machine refuses what its scenario needs: exit status 3 and a
// single line, starting with `prefix`, which gives the reason.
bool refusedHere(const test::ChildResult& result, const std::vector<std::string>& lines,
                 const char* prefix) {
  return !result.hung && result.signal == 0 && result.exitCode == 3 && lines.size() == 1 &&
         lines[0].rfind(prefix, 0) == 0;
}

// That the child's lines are whole and say `expected`, in any order.
void expectTexts(const std::vector<std::string>& lines, std::vector<std::string> expected) {
  std::vector<std::string> texts;
  for (const std::string& raw : lines) {
    const auto line = test::parseLine(raw);
    ASSERT_TRUE(line) << raw;
    texts.push_back(line->text);
  }
  std::sort(texts.begin(), texts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts, expected);
}

TEST_P(RaceTest, PlayedOutInTheWorstOrderEndsCleanlyWithWholeLines) {
  std::vector<std::string> lines;
  // Every scenario takes well under a second; a child still running after 20 s hangs.
  std::vector<std::string> argv = {ORVIX_TEST_POINTS_CHILD};
  std::istringstream words(GetParam().scenario);
  for (std::string word; words >> word;) argv.push_back(word);
  const test::ChildResult result = test::runChild(argv, lines, 20);
  // The child checks the order of events itself and names what went wrong on standard error.
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  expectTexts(lines, GetParam().texts);
}

// A call counting in while the exit sets its bit and makes the calls' barrier, or while the calls
// order their count-in themselves (where the kernel has no membarrier): in no round may the call
// pass without the exit reading its count. With neither (the control), this machine's store
// buffer shows such rounds, so the test can fail.
TEST(GateLitmusTest, ACallThatMissesTheExitBitIsAlwaysSeenByTheExit) {
  const std::size_t cpus = test::usableCpus().size();
  if (cpus < 2) GTEST_SKIP() << "the race needs two CPUs at once; this process may use " << cpus;
  std::vector<std::string> lines;
  // Each of the four races stops after 15 s at most.
  const test::ChildResult result =
      test::runChild({ORVIX_TEST_POINTS_CHILD, "gate-litmus", "200000"}, lines, 90);
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  ASSERT_EQ(lines.size(), 1U);
  long missed = -1;
  long closed = -1;
  long fenced = -1;
  long control = -1;
  if (std::sscanf(lines[0].c_str(), "missed %ld closed %ld fenced %ld control %ld", &missed,
                  &closed, &fenced, &control) != 4) {
    GTEST_SKIP() << lines[0];
  }
  std::printf("%s\n", lines[0].c_str());
  EXPECT_EQ(missed, 0) << "with the exit's membarrier";
  EXPECT_EQ(closed, 0) << "through closeForExit";
  EXPECT_EQ(fenced, 0) << "with the calls ordering their count-in themselves";
  // ThreadSanitizer runs the threads without a store buffer, and some machines reorder seldom.
  if (control == 0) GTEST_SKIP() << "this machine showed no store buffering in the control";
}

// Whether `piece` could be the start of a line of the logger's form, "[HH:MM:SS.mmm] [level] ":
// the head of the line an exit interrupted while its thread was writing it, which glibc's exit
// flushes without the rest.
bool isLineHead(const std::string& piece) {
  const std::string shape = "[00:00:00.000] [";
  for (std::size_t i = 0; i < piece.size() && i < shape.size(); ++i) {
    const bool digit = piece[i] >= '0' && piece[i] <= '9';
    if (shape[i] == '0' ? !digit : piece[i] != shape[i]) return false;
  }
  if (piece.size() <= shape.size()) return true;
  const std::size_t close = piece.find(']', shape.size());
  if (close == std::string::npos) {
    return piece.find_first_not_of("abcdefghijklmnopqrstuvwxyz", shape.size()) == std::string::npos;
  }
  return piece.compare(close, 2, "] ", 0, piece.size() - close) == 0;
}

// Four threads log back to back; another sends them 1,000 signals, 200 to 500 us apart, whose
// handler logs a line, most of them while the thread is inside a call, often inside the sink;
// then one to the main thread, whose handler calls exit(0), and an atexit handler logs "bye".
// No process may hang, and every line is whole: a handler's call made while its thread's call
// was inside is dropped, and counted.
TEST(SignalHandlerTest, AThousandSignalsWhoseHandlersLogThenOneThatExitsLeaveWholeLines) {
  test::addThreadSanitizerOption("report_signal_unsafe=0");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::vector<long> handlers;  // the numbers of the handlers whose lines were written
    long byeLines = 0;
    long lines = 0;
    std::string head;  // the unterminated end of the output, if any
    test::ChildProcess child({ORVIX_TEST_POINTS_CHILD, "signal-storm"}, test::ChildStdout::Pipe);
    // The signals take about half a second and the exit at most a quarter more; a child still
    // running after 60 s hangs.
    const test::ChildResult result = child.finish(
        [&](const std::string& raw, bool terminated) {
          if (!terminated) {
            head = raw;
            return;
          }
          ++lines;
          const auto line = test::parseLine(raw);
          ASSERT_TRUE(line) << raw;
          long handler = 0;
          if (std::sscanf(line->text.c_str(), "handler line %ld", &handler) == 1) {
            handlers.push_back(handler);
          }
          if (line->text == "bye") ++byeLines;
        },
        60);
    ASSERT_TRUE(result.exitedCleanly()) << result.describe();
    EXPECT_TRUE(isLineHead(head)) << "a torn line that is not the head of one: " << head;

    long started = -1;
    long finished = -1;
    long dropped = -1;
    char bye[16] = {};
    const std::size_t at = result.err.find("storm started");
    ASSERT_NE(at, std::string::npos) << result.err;
    ASSERT_EQ(
        std::sscanf(result.err.c_str() + at, "storm started %ld finished %ld dropped %ld bye %15s",
                    &started, &finished, &dropped, bye),
        4)
        << result.err;
    // Every handler that returned wrote its line whole or had it dropped and counted; one that
    // the exit interrupted may have done neither. Handlers of other threads may run on after the
    // report: their lines, numbered past `started`, are left out.
    const long handlerLines = static_cast<long>(std::count_if(
        handlers.begin(), handlers.end(), [started](long handler) { return handler <= started; }));
    EXPECT_GT(started, 0);
    EXPECT_LE(finished, handlerLines + dropped);
    EXPECT_LE(handlerLines + dropped, started);
    EXPECT_EQ(byeLines, std::string(bye) == "written" ? 1 : 0) << bye;
    std::printf(
        "run %d: %ld lines, %ld handlers, %ld of their lines written, %ld dropped; bye %s%s\n", run,
        lines, started, handlerLines, dropped, bye,
        head.empty() ? "" : "; the output ends in the head of an interrupted line");
  }
}

// The exit, on one processor shared with threads whose calls it turns away and that call again
// at once, each thread keeping the processor until it blocks or yields (SCHED_FIFO): the call
// still inside writes its line and the exit destroys the backend, rather than giving up.
TEST(ExitContentionTest, RefusedCallersLeaveTheProcessorToTheCallInsideAndTheExit) {
  std::vector<std::string> lines;
  // The child's own bound on the refused calls' spinning is 2 s.
  const test::ChildResult result =
      test::runChild({ORVIX_TEST_POINTS_CHILD, "exit-behind-refused-callers"}, lines, 20);
  if (refusedHere(result, lines, "no SCHED_FIFO")) GTEST_SKIP() << lines[0];
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  ASSERT_EQ(lines.size(), 1U);
  const auto line = test::parseLine(lines[0]);
  ASSERT_TRUE(line) << lines[0];
  EXPECT_EQ(line->text, "inside at exit");
}

// A fork from a signal handler during the thread's own call, while another thread holds the
// sink's lock: a thread that the kernel gave an id this thread had in its parent process. The
// child must not take that lock for its own. The scenario needs a process namespace and the
// right to choose the next id in it.
TEST(ForkTidReuseTest, ALockHeldUnderAnIdTheForkerOnceHadIsNotTakenForItsOwn) {
  // The child of the namespace's first process starts threads; that process had two.
  if (test::underThreadSanitizer()) {
    GTEST_SKIP() << "ThreadSanitizer ends a child of a process with threads as soon as the child "
                    "starts a thread";
  }
  std::vector<std::string> lines;
  const test::ChildResult result =
      test::runChild({ORVIX_TEST_POINTS_CHILD, "fork-in-own-call-sink-held-tid-reused"}, lines, 60);
  if (refusedHere(result, lines, "no ")) GTEST_SKIP() << lines[0];
  ASSERT_TRUE(result.exitedCleanly()) << result.describe();
  expectTexts(lines,
              {"line in the buffer", "blocked call", "interrupted call", "interrupted call"});
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, RaceTest,
    ::testing::Values(
        RaceCase{"late-entry", {}}, RaceCase{"entry-during-close", {}},
        RaceCase{"counted-then-refused", {}}, RaceCase{"counted-at-exit", {"before exit"}},
        RaceCase{"exit-fences-the-calls", {"before exit"}},
        RaceCase{"level-race", {"levels agree"}}, RaceCase{"level-race-applying", {"levels agree"}},
        RaceCase{"exit-in-signal-handler", {}}, RaceCase{"exit-deadline", {"stuck call 1"}},
        RaceCase{"exit-deadline-setter", {}}, RaceCase{"fork-setter-reshutting", {}},
        RaceCase{"exit-late-leaver", {"left 20 ms after the gate closed"}},
        RaceCase{"fork-inside-gate", {"child line", "parent call"}},
        RaceCase{"fork-sink-held", {"line in the buffer", "blocked call", "child line"}},
        RaceCase{"fork-in-child-mend", {"line in the buffer", "blocked call", "child line"}},
        RaceCase{"fork-own-text-buffered",
                 {"text in the buffer", "text in the buffer", "child line"}},
        RaceCase{"fork-in-own-sink-call",
                 {"own line", "own line", "interrupted call", "interrupted call"}},
        RaceCase{"fork-in-own-sink-call-twice",
                 {"own line", "own line", "own line", "interrupted call", "interrupted call",
                  "interrupted call"}},
        RaceCase{"fork-in-own-sink-call-nested",
                 {"own line", "own line", "own line", "interrupted call", "interrupted call",
                  "interrupted call"}},
        RaceCase{"fork-in-own-call-sink-held",
                 {"line in the buffer", "blocked call", "interrupted call", "interrupted call"}},
        RaceCase{"fork-after-own-sink-fork",
                 {"first call", "first call", "line in the buffer", "blocked call",
                  "interrupted call", "interrupted call", "line in the buffer", "blocked call",
                  "interrupted call", "interrupted call"}},
        RaceCase{"fork-nested-in-own-fork",
                 {"prepare handler", "prepare handler", "child line", "child line"}},
        RaceCase{"fork-level-held", {"[child.cpp]:[7]:child line"}},
        RaceCase{"fork-level-reported", {"[child.cpp]:[7]:child line"}},
        RaceCase{"fork-handler-waits-for-call", {"call during the fork", "child line"}},
        // Before the line is written, the call writes it in both processes.
        RaceCase{"fork-in-signal-handler-at looked-open", kWrittenTwice},
        RaceCase{"fork-in-signal-handler-at claimed", kWrittenTwice},
        RaceCase{"fork-in-signal-handler-at counted-in", kWrittenTwice},
        RaceCase{"fork-in-signal-handler-at passed", kWrittenTwice},
        RaceCase{"fork-in-signal-handler-at backend", kWrittenTwice},
        RaceCase{"fork-in-signal-handler-at leaving", kWrittenOnce},
        RaceCase{"fork-in-signal-handler-at left", kWrittenOnce},
        RaceCase{"exit-waits-in-later-block", std::vector<std::string>(64, "slot holder")},
        RaceCase{"slots-taken-over", std::vector<std::string>(192, "ended thread")},
        RaceCase{"slots-freed-at-thread-end", std::vector<std::string>(192, "ended thread")},
        RaceCase{"fenced-process", {"fenced call", "child line"}},
        RaceCase{"signal-before-claim", {"handler line", "interrupted call"}},
        // Locks on a line's way that are not the library's: the C library's time-zone lock,
        // standard output's stdio lock, malloc's.
        RaceCase{"fork-time-lock-held", {"child line"}},
        RaceCase{"fork-time-zone-changed alone", {"child line", "parent line"}},
        RaceCase{"fork-time-zone-changed threads", {"child line", "parent line"}},
        RaceCase{"fork-stdout-locked", {"blocked call", "child line"}},
        RaceCase{"fork-malloc-held", {"long child line " + std::string(600, 'x')}},
        RaceCase{"time-of-day-as-spdlog", {"same bytes"}},
        RaceCase{"log-in-own-sink-call", {"interrupted call", "handler line", "handler statement"}},
        RaceCase{"exit-in-own-sink-call", {}}),
    [](const ::testing::TestParamInfo<RaceCase>& param) {
      std::string name = param.param.scenario;
      std::replace(name.begin(), name.end(), '-', '_');
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace
}  // namespace orvix
