// The exported facade: the single instance, the reported level and the variadic entry points.
// Every call passes the gate of src/Gate.cpp, which keeps threads that are still logging safe when
// the process ends or forks.
#include "orvix/Logger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>

#include "Gate.h"
#include "LoggerImpl.h"
#include "TestPoints.h"

namespace orvix {

#if defined(ORVIX_TEST_POINTS)
std::atomic<testpoints::Hook> testpoints::hook{nullptr};
#endif

std::atomic<LogLevelType> Logger::threshold_{LogLevelType::Info};
Logger::Impl* Logger::Impl::live_ = nullptr;

namespace {

// How long ~Logger waits for calls still inside the gate. An admitted call leaves within
// microseconds; one that takes longer is blocked (on a standard output nobody reads, say) or
// belongs to a thread that no longer runs, and the exit must not wait for it.
constexpr std::chrono::milliseconds kCallWait{250};

}  // namespace

// Out of line on purpose: an inline definition would give a plugin built with hidden visibility
// its own copy of the instance, whose construction then fails on the duplicate spdlog name.
Logger& Logger::Instance() {
  static Logger instance;
  return instance;
}

Logger::Logger() : impl_(std::make_unique<Impl>()), level_(LogLevelType::Info) {
  Impl::live_ = impl_.get();
  gate::watch(&level_, &threshold_, Impl::applyLevel, impl_->sinkLock(), impl_->sinkFile());
}

Logger::~Logger() {
  if (!gate::closeForExit(threshold_, kCallWait)) {
    // Whatever is still inside may go on using the backend, its spdlog logger and the sink:
    // none of them is freed. Later calls stop at the shut threshold or at the gate.
    static_cast<void>(impl_.release());
    return;
  }
  if (gate::ownCallInside()) {
    // exit() in a signal handler that interrupted a call of this thread, which never returns and
    // may hold the sink's lock: freeing the backend would take spdlog's registry lock while that
    // one is held, the reverse of the order in which spdlog takes the two, and free what the call
    // still points to. The exit never waited for it; the backend stays, as above.
    Impl::shutThreshold();
    static_cast<void>(impl_.release());
    return;
  }
  // impl_ goes next; its destructor shuts the threshold, now that no setLogLevel can move it.
  gate::watch(nullptr, nullptr, nullptr, nullptr, nullptr);
}

LogLevelType Logger::getLogLevel() { return level_.load(std::memory_order_relaxed); }

void Logger::setLogLevel(LogLevelType level) {
  // Also from a signal handler that interrupted a call of this thread: the setter takes no lock.
  const gate::Pass pass(gate::detail::Nested::Allowed);
  if (!pass) {
    gate::standAside();
    return;
  }
  gate::setLevel(level_, threshold_, level, Impl::applyLevel);
}

// No threshold test: the statement that calls it has just made it, inline. On x86-64 Linux,
// log_'s entry jumps here once its own test has passed.
void Logger::logAdmitted_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  Impl::logLive(level, file, line, fmt, args);
  va_end(args);
}

#if defined(__x86_64__) && defined(__ELF__) && !defined(__ILP32__) && defined(__GNUC__)
// log_ as a threshold test in front of logAdmitted_. Compiled, a variadic function saves its
// argument registers (and, when %al says the call passes vector arguments, all eight vector
// registers) in its prologue, before any test it starts with: a dropped call paid six pushes, a
// stack frame and up to eight stores for nothing. This entry tests the threshold as shouldLog
// does and then jumps, with every argument register, %al and the stack as the caller left them,
// into logAdmitted_, which takes the same arguments and so sees exactly the caller's: the same
// behaviour, with a dropped call at five instructions.
// - Assembly at file scope, not a naked function: GCC still stores a variadic naked function's
//   argument registers at -O0 and -Og, through a frame pointer it never set up.
// - It touches only %r11 and the flags, which no call preserves, and never the stack, so its
//   unwind information is that of a leaf without a frame (the return address at the stack
//   pointer) at every instruction; logAdmitted_'s own frame unwinds straight to the caller.
// - endbr64 first where the compiler marks the object for IBT (-fcf-protection), as it does
//   for the functions it compiles.
// - threshold_ is read through the GOT, as the compiled code reads it: a copy relocation can
//   move it into the executable, where a hidden alias would still point at the library's copy.
// - logAdmitted_ is reached through an assembler-local name, so that the jump binds within the
//   library (no PLT, no preemption) and the symbol table gains no second name for it.
// - A misspelt name leaves an undefined symbol: the library then fails to load, or its first
//   admitted log_ ends the process, and every test of log_ fails.
// Other targets keep the compiled entry below.

// The entry reads threshold_ as a 32-bit signed integer in place, and compares as shouldLog:
// below the threshold is dropped; a level above Critical passes only where Info does.
static_assert(sizeof(std::atomic<LogLevelType>) == 4 &&
                  std::atomic<LogLevelType>::is_always_lock_free,
              "the entry of log_ reads threshold_ as a plain 32-bit integer");
static_assert(static_cast<int>(LogLevelType::Critical) == 5 &&
                  static_cast<int>(LogLevelType::Info) == 2,
              "the entry of log_ compares with these values");

#  if defined(__CET__) && (__CET__ & 1) != 0
#    define ORVIX_ENTRY_BRANCH_TARGET "endbr64\n\t"
#  else
#    define ORVIX_ENTRY_BRANCH_TARGET ""
#  endif
#  define ORVIX_LOG_SYMBOL "_ZN5orvix6Logger4log_ENS_12LogLevelTypeEPKciS3_z"
// %rdi is this, %esi the level; a relaxed load is a plain mov on x86-64.
// clang-format off
__asm__(
    ".pushsection .text\n\t"
    ".globl " ORVIX_LOG_SYMBOL "\n\t"
    ".type " ORVIX_LOG_SYMBOL ", @function\n\t"
    ".p2align 4\n"
    ORVIX_LOG_SYMBOL ":\n\t"
    ".cfi_startproc\n\t"
    ORVIX_ENTRY_BRANCH_TARGET
    ".set .LorvixLogAdmitted, _ZN5orvix6Logger12logAdmitted_ENS_12LogLevelTypeEPKciS3_z\n\t"
    "movq _ZN5orvix6Logger10threshold_E@GOTPCREL(%rip), %r11\n\t"
    "movl (%r11), %r11d\n\t"
    "cmpl %r11d, %esi\n\t"
    "jl 1f\n\t"
    "cmpl $5, %esi\n\t"
    "jle .LorvixLogAdmitted\n\t"
    "cmpl $2, %r11d\n\t"
    "jle .LorvixLogAdmitted\n"
    "1:\n\t"
    "ret\n\t"
    ".cfi_endproc\n\t"
    ".size " ORVIX_LOG_SYMBOL ", .-" ORVIX_LOG_SYMBOL "\n\t"
    ".popsection\n\t");
// clang-format on
#  undef ORVIX_LOG_SYMBOL
#  undef ORVIX_ENTRY_BRANCH_TARGET
#else
void Logger::log_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  // The threshold test, ahead of the gate and va_start: a dropped call touches nothing but the
  // threshold, and returns before the argument list is set up.
  if (!shouldLog(level)) return;
  va_list args;
  va_start(args, fmt);
  Impl::logLive(level, file, line, fmt, args);
  va_end(args);
}
#endif

// No threshold test: the statement that calls it has admitted the execution and counted it.
void Logger::logCounted_(LogLevelType level, const char* file, int line, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  throughGate([&] { Impl::live_->logCounted_(level, file, line, fmt, args); });
  va_end(args);
}

void Logger::logAdmittedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                               const detail::Argument* arguments, std::size_t count) {
  throughGate([&] { Impl::live_->logTyped_(level, file, line, fmt, arguments, count); });
}

void Logger::logCountedTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                              const detail::Argument* arguments, std::size_t count) {
  throughGate([&] { Impl::live_->logCountedTyped_(level, file, line, fmt, arguments, count); });
}

}  // namespace orvix
