// The console backend: spdlog's colour sink on standard output, a fixed pattern, a threshold
// tested before anything else, and one spdlog call per admitted message.
#include "LoggerImpl.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

#if !defined(_WIN32)
#  include <pthread.h>
#  if defined(__GLIBC__)
#    include <sys/single_threaded.h>
#  endif
#endif

#if defined(__SSE2__)
#  include <emmintrin.h>
#endif

#include "Hints.h"
#include "TestPoints.h"
#include "TypedFormat.h"

namespace orvix {
namespace {

constexpr const char* kLoggerName = "my_logger";
// The line as spdlog's own flags write it. Where there is fork, the sink gets kForkSafePattern
// instead, whose %* writes the same "HH:MM:SS" (TimeOfDay below), and this one again when the
// backend goes.
constexpr const char* kPattern = "[%H:%M:%S.%e] [%^%l%$] %v";
#if !defined(_WIN32)
constexpr char kTimeOfDayFlag = '*';
constexpr const char* kForkSafePattern = "[%*.%e] [%^%l%$] %v";
#endif
constexpr std::size_t kMessageBufferSize = 1024;
// Room in front of a trace or debug message for "[file name]:[line]:": the brackets and colons,
// a line of up to 11 characters ("-2147483648") and a file name of up to 239 bytes.
constexpr std::size_t kPrefixRoom = 256;
constexpr std::size_t kPrefixFixed = sizeof "[]:[]:" - 1 + sizeof "-2147483648" - 1;

spdlog::level::level_enum toSpdlogLevel(LogLevelType level) noexcept {
  switch (level) {
    case LogLevelType::Trace:
      return spdlog::level::trace;
    case LogLevelType::Debug:
      return spdlog::level::debug;
    case LogLevelType::Warn:
      return spdlog::level::warn;
    case LogLevelType::Error:
      return spdlog::level::err;
    case LogLevelType::Critical:
      return spdlog::level::critical;
    case LogLevelType::Info:
    default:
      return spdlog::level::info;
  }
}

// Values outside 0 to 5 take effect as Info.
LogLevelType effectiveLevel(LogLevelType level) noexcept {
  const auto value = static_cast<std::uint32_t>(level);
  return value <= static_cast<std::uint32_t>(LogLevelType::Critical) ? level : LogLevelType::Info;
}

// Takes "my_logger" out of spdlog's registry if it is `logger`. Only ever our own registration:
// a logger that someone else registered under the name stays where it is.
//
// spdlog::drop also nulls spdlog's default logger when that is `logger` (a host may have made it
// its default), and the host's next spdlog::info, or a static of its own that logs at exit,
// would call through null. So the default becomes a copy under spdlog's default name "" first,
// which writes through the same sink, in the same pattern, at the same level; set_default_logger
// takes "my_logger" out of the map as it does so. Nothing of the copy lives in this library's
// code: with the shared libspdlog, clone() is a virtual member compiled into it, so the copy, its
// control block and the sink were all made there, vtables and deleters included; with spdlog
// compiled into this library, its registry goes with the library anyway.
void unregister(const std::shared_ptr<spdlog::logger>& logger) noexcept {
  try {
    if (spdlog::default_logger() == logger) spdlog::set_default_logger(logger->clone(""));
    if (spdlog::get(kLoggerName) == logger) spdlog::drop(kLoggerName);
  } catch (...) {
    // No memory for the copy: `logger` stays registered and the default keeps working. A later
    // load of the library then fails on the duplicate name, and nothing crashes.
  }
}

// The console logger, registered as "my_logger". spdlog refuses a name its registry holds already
// with a spdlog_ex that names neither this library nor a way out, and an application whose first
// statement throws it learns nothing from it; so that case gets a spdlog_ex of its own, still of
// spdlog's type for callers that catch it, that says both.
std::shared_ptr<spdlog::logger> registerConsoleLogger() {
  try {
    return spdlog::stdout_color_mt(kLoggerName);
  } catch (const spdlog::spdlog_ex&) {
    if (spdlog::get(kLoggerName) == nullptr) throw;
    throw spdlog::spdlog_ex(
        std::string("OrvixBase: cannot register its logger: another module of this process has "
                    "already registered a spdlog logger named '") +
        kLoggerName +
        "', the name OrvixBase's logger needs. Register that logger under another name, or "
        "spdlog::drop(\"" +
        kLoggerName +
        "\") before the first orvix::Logger::Instance() call or ORVIX_* statement. Until "
        "the name is free each of them throws this; the next one after that builds the logger.");
  }
}

// Undoes the registration of "my_logger" if the constructor does not finish. Without it a failed
// construction would leave the name in spdlog's registry, and every later Instance() would fail
// on the duplicate name instead of trying again.
class RegistrationGuard {
 public:
  explicit RegistrationGuard(const std::shared_ptr<spdlog::logger>& logger) : logger_(logger) {}
  RegistrationGuard(const RegistrationGuard&) = delete;
  RegistrationGuard& operator=(const RegistrationGuard&) = delete;
  ~RegistrationGuard() {
    if (armed_) unregister(logger_);
  }
  void dismiss() noexcept { armed_ = false; }

 private:
  const std::shared_ptr<spdlog::logger>& logger_;
  bool armed_ = true;
};

// Where the last component of the path [begin, begin + size) starts: just after its last '/' or
// '\\', or 0. Inlined into log_, where it runs on every admitted call.
inline std::size_t fileNameStart(const char* begin, std::size_t size) noexcept {
  std::size_t end = size;
#if defined(__SSE2__)
  // Sixteen characters a step, from the end: a file name is short, so one or two steps find the
  // last separator, where testing one character at a time costs more than the rest of the
  // call's own work together.
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end >= 16; end -= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + end - 16));
    const auto separators = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, slash), _mm_cmpeq_epi8(block, backslash))));
    if (separators != 0) return end - 16 + static_cast<std::size_t>(32 - __builtin_clz(separators));
  }
#endif
  for (; end > 0; --end) {
    const char c = begin[end - 1];
    if (c == '/' || c == '\\') break;
  }
  return end;
}

// The length of the UTF-8 character that `lead` starts, or 0 for a byte that starts none: ASCII, a
// continuation byte, the over-long C0 and C1, and F5 to FF, which lie beyond U+10FFFF.
constexpr std::size_t utf8Length(unsigned char lead) noexcept {
  if (lead < 0xC2U) return 0;
  if (lead < 0xE0U) return 2;
  if (lead < 0xF0U) return 3;
  return lead < 0xF5U ? 4 : 0;
}

// Whether `second` may follow `lead` in UTF-8: after E0 and F0 the over-long forms are excluded,
// after ED the surrogates, after F4 what lies beyond U+10FFFF.
constexpr bool utf8SecondAllowed(unsigned char lead, unsigned char second) noexcept {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0U && second <= 0xBFU;
    case 0xED:
      return second >= 0x80U && second <= 0x9FU;
    case 0xF0:
      return second >= 0x90U && second <= 0xBFU;
    case 0xF4:
      return second >= 0x80U && second <= 0x8FU;
    default:
      return second >= 0x80U && second <= 0xBFU;
  }
}

// Where a message cut at `size` bytes should end so that it does not end in half a UTF-8
// character: before its last one to three bytes when they are the start of a character that the
// cut left incomplete (a lead byte, then the continuation bytes UTF-8 allows after it), else at
// `size`. Bytes that start no character were never UTF-8 and stay as they are.
inline std::size_t utf8CharacterEnd(const char* text, std::size_t size) noexcept {
  const auto byte = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t lead = size;
  while (lead > 0 && size - lead < 3 && (byte(lead - 1) & 0xC0U) == 0x80U) --lead;
  if (lead == 0) return size;
  --lead;
  const std::size_t present = size - lead;
  if (present >= utf8Length(byte(lead))) return size;
  return present == 1 || utf8SecondAllowed(byte(lead), byte(lead + 1)) ? lead : size;
}

// The length of a message whose formatting failed (`formatted` < 0) or was cut. A failure gives
// an empty message, whatever the C library left in the buffer. A message cut at the buffer's
// end must not end in half a character, which log shippers that read UTF-8 reject or mangle.
ORVIX_COLD std::size_t unusualLength(char* buffer, int formatted) noexcept {
  if (formatted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  const std::size_t length = std::strlen(buffer);
  return length == kMessageBufferSize - 1 ? utf8CharacterEnd(buffer, length) : length;
}

// The message of a call, formatted into the kMessageBufferSize bytes at `buffer` by `format`,
// which returns what vsnprintf returns. The text ends at the first NUL, as a C string would (a
// "%c" of 0 ends it early). One test sends both rare outcomes, an error and a cut, off the
// common path.
template <typename Format>
inline spdlog::string_view_t formatMessage(char* buffer, const Format& format) noexcept {
  const int formatted = format(buffer, kMessageBufferSize);
  const std::size_t length = ORVIX_UNLIKELY(static_cast<unsigned>(formatted) >= kMessageBufferSize)
                                 ? unusualLength(buffer, formatted)
                                 : std::strlen(buffer);
  return {buffer, length};
}

inline spdlog::string_view_t fileNameIn(const char* file) noexcept {
  const std::size_t size = std::strlen(file);
  const std::size_t start = fileNameStart(file, size);
  return {file + start, size - start};
}

// The buffer a call's line is built in: the message is formatted kPrefixRoom bytes in (at
// messageIn), so that a trace or debug call can write its "[file name]:[line]:" straight in front
// of it instead of copying the message behind a prefix.
constexpr std::size_t kLineBufferSize = kPrefixRoom + kMessageBufferSize;
inline char* messageIn(char (&line)[kLineBufferSize]) noexcept { return line + kPrefixRoom; }

// The bytes spdlog's formatted call "[{}]:[{}]:{}" makes of `fileName`, `line` and the message
// of `size` bytes at `message`, messageIn of a line buffer: "[file name]:[line]:" written just in
// front of the message, and the whole as one view. A file name longer than the room allows gives
// a view with no data; the caller then takes spdlog's formatted call.
inline spdlog::string_view_t prefixed(spdlog::string_view_t fileName, int line, char* message,
                                      std::size_t size) noexcept {
  if (ORVIX_UNLIKELY(fileName.size() > kPrefixRoom - kPrefixFixed)) return {};
  char* start = message;
  *--start = ':';
  *--start = ']';
  // The digits from the last, as fmt writes an int: a minus sign and the magnitude.
  auto magnitude = static_cast<std::uint32_t>(line);
  if (line < 0) magnitude = 0U - magnitude;
  do {
    *--start = static_cast<char>('0' + magnitude % 10U);
    magnitude /= 10U;
  } while (magnitude != 0U);
  if (line < 0) *--start = '-';
  *--start = '[';
  *--start = ':';
  *--start = ']';
  start -= fileName.size();
  std::memcpy(start, fileName.data(), fileName.size());
  *--start = '[';
  return {start, static_cast<std::size_t>(message + size - start)};
}

// What spdlog::logger does with a record once its level test has passed, reached through
// pointers to its protected members: the using-declarations make them nameable here, and the
// pointers so formed may be used on any spdlog::logger. The class is never instantiated; the
// registered logger stays spdlog's own object, with nothing of this library in its vtable.
class AfterLevelTest : public spdlog::logger {
 public:
  using spdlog::logger::err_handler_;
  using spdlog::logger::log_it_;
  using spdlog::logger::tracer_;
};

// Whether `logger` keeps a backtrace, which takes records that its level refuses too.
bool tracing(spdlog::logger& logger) { return (logger.*(&AfterLevelTest::tracer_)).enabled(); }

// Where a record goes once spdlog's level test is made: with `toSinks` to the sinks (each with
// its own level, under spdlog's error handler) and the flush level; with `tracing` into the
// backtrace.
struct Destination {
  bool toSinks;
  bool tracing;
};

// As spdlog's calls after their level test, which gave `destination`.
void writeRecord(spdlog::logger& logger, spdlog::level::level_enum level,
                 spdlog::string_view_t text, Destination destination) {
  const spdlog::details::log_msg record(spdlog::source_loc{}, logger.name(), level, text);
  (logger.*(&AfterLevelTest::log_it_))(record, destination.toSinks, destination.tracing);
}

// As spdlog's plain-message call with its level test passed: the sinks, the flush level, and the
// backtrace if one is enabled.
void writeAdmitted(spdlog::logger& logger, spdlog::level::level_enum level,
                   spdlog::string_view_t text) {
  writeRecord(logger, level, text, {true, tracing(logger)});
}

// Runs `write` as spdlog's formatted call runs its formatting and writing: a failure goes to
// spdlog's error handler, as it does there.
template <typename Write>
inline void asFormattedCall(spdlog::logger& logger, const Write& write) {
  try {
    write();
  } catch (const std::exception& failure) {
    (logger.*(&AfterLevelTest::err_handler_))(failure.what());
  } catch (...) {
    (logger.*(&AfterLevelTest::err_handler_))("Rethrowing unknown exception in logger");
    throw;
  }
}

// A trace or debug line whose file name is too long for the room in front of the message: fmt
// formats it, as spdlog's formatted call would, into a buffer of its own.
ORVIX_COLD void writeWithLongPrefix(spdlog::logger& logger, spdlog::level::level_enum level,
                                    spdlog::string_view_t fileName, int line,
                                    spdlog::string_view_t message, Destination destination) {
  asFormattedCall(logger, [&] {
    spdlog::memory_buf_t text;
    fmt::format_to(fmt::appender(text), "[{}]:[{}]:{}", fileName, line, message);
    writeRecord(logger, level, spdlog::string_view_t(text.data(), text.size()), destination);
  });
}

// As spdlog's formatted call "[{}]:[{}]:{}" after its level test, which gave `destination`, for
// the message of `size` bytes formatted at messageIn of a line buffer.
inline void writeWithPrefix(spdlog::logger& logger, spdlog::level::level_enum level,
                            spdlog::string_view_t fileName, int line, char* message,
                            std::size_t size, Destination destination) {
  const spdlog::string_view_t text = prefixed(fileName, line, message, size);
  if (ORVIX_UNLIKELY(text.data() == nullptr)) {
    writeWithLongPrefix(logger, level, fileName, line, {message, size}, destination);
    return;
  }
  asFormattedCall(logger, [&] { writeRecord(logger, level, text, destination); });
}

#if !defined(_WIN32)
// The colour sink's lock and file. spdlog keeps them private, the lock as a reference to a static
// of the spdlog build that made the sink (libspdlog, a static copy, or this library's own), so
// they are read where the compiler puts them: right after the sink's last public member (its
// colour codes), the file and then the reference, stored as a pointer. The sink must be the
// colour sink on standard output, which this library made itself; anything else gives null, and
// the fork handlers then leave the sink alone.
struct SinkParts {
  std::FILE* file = nullptr;
  std::mutex* lock = nullptr;
};

// The colour sink as spdlog 1.10 to 1.15 lay it out: the 27 colour codes that end its public
// members, then its private ones. Never made, only measured against the real sink, so that a
// spdlog that moved a member fails the build here instead of the fork mend turning itself off.
struct ColorSinkLayout : spdlog::sinks::sink {
  spdlog::string_view_t codesBefore[26];
  spdlog::string_view_t boldOnRed;  // the last public member
  std::FILE* targetFile;
  std::mutex* mutex;  // mutex_t&
  bool shouldDoColors;
  std::unique_ptr<spdlog::formatter> formatter;
  std::array<std::string, spdlog::level::n_levels> colors;
};

SinkParts sinkPartsOf(spdlog::logger& logger) {
  using ColorSink = spdlog::sinks::stdout_color_sink_mt;
  static_assert(std::is_same<spdlog::details::console_mutex::mutex_t, std::mutex>::value,
                "the colour sink locks a std::mutex");
  // offsetof of a class with virtual members, which GCC and Clang compute as for any other.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
  static_assert(sizeof(ColorSink) == sizeof(ColorSinkLayout) &&
                    offsetof(ColorSink, bold_on_red) == offsetof(ColorSinkLayout, boldOnRed) &&
                    offsetof(ColorSink, reset) == offsetof(ColorSinkLayout, codesBefore),
                "spdlog's colour sink has moved its members: sinkPartsOf must read them anew");
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
  if (logger.sinks().size() != 1) return {};
  auto* const sink = dynamic_cast<ColorSink*>(logger.sinks().front().get());
  if (sink == nullptr) return {};
  SinkParts parts;
  std::memcpy(&parts, static_cast<const void*>(&sink->bold_on_red + 1), sizeof parts);
  if (parts.file != stdout || parts.lock == nullptr) return {};
  return parts;
}
#endif

#if !defined(_WIN32)
// The time of day in a line, as spdlog's "%H:%M:%S" writes it, without the C library's time
// conversion in a child that a process with threads forked. glibc's localtime_r (and gmtime_r)
// take a lock of the C library's own, which a fork does not reset: a thread of the parent inside
// a conversion at the fork (spdlog's formatter makes one under the sink's lock whenever the
// second changes) leaves it held in the child, and the child's next conversion waits for ever.
// Such a child adds to the time the UTC offset of the last conversion made above it instead, so
// that it can always log; a child of a process that had only the forking thread converts as
// its parent does.

// Whether this process may call localtime_r: false in a child forked while other threads may
// have been inside a conversion, and in every process forked from such a child.
std::atomic<bool> convertsLocalTime{true};
// Changes with every fork in the child, so that each flag's cache is made again there: a thread
// of the parent may have been writing it.
std::atomic<unsigned> forkGeneration{0};
// The offset east of UTC, in seconds, of the last local-time conversion in this process or one
// that it was forked from; read in a child that no longer converts.
std::atomic<long> utcOffset{0};
// Whether the process that is forking may have more threads than the forking one; set by the
// prepare handler, read by the child's.
std::atomic<bool> forkerHadThreads{true};

void beforeForkForTime() noexcept {
#  if defined(__GLIBC__)
  // glibc clears it when the process starts its second thread, and never sets it again.
  forkerHadThreads.store(__libc_single_threaded == 0, std::memory_order_relaxed);
#  endif
}

void afterForkForTime() noexcept {
  if (forkerHadThreads.load(std::memory_order_relaxed)) {
    convertsLocalTime.store(false, std::memory_order_relaxed);
  }
  forkGeneration.store(forkGeneration.load(std::memory_order_relaxed) + 1,
                       std::memory_order_relaxed);
}

// Registered when the library is loaded, as the gate's are, so that a host's child handler that
// logs runs after it.
[[maybe_unused]] const bool timeForkHandlersRegistered =
    ::pthread_atfork(beforeForkForTime, nullptr, afterForkForTime) == 0;

// The local time of `second`, as localtime_r gives it where this process may call it, else from
// the last offset known.
struct TimeOfDayParts {
  int hour;
  int minute;
  int second;
};

TimeOfDayParts localTimeOfDay(std::chrono::seconds second) noexcept {
  if (convertsLocalTime.load(std::memory_order_relaxed)) {
    const std::time_t time =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point(second));
    std::tm parts{};
    if (::localtime_r(&time, &parts) != nullptr) {
      utcOffset.store(parts.tm_gmtoff, std::memory_order_relaxed);
      return {parts.tm_hour, parts.tm_min, parts.tm_sec};
    }
  }
  constexpr std::chrono::seconds::rep kDay = std::chrono::seconds(std::chrono::hours(24)).count();
  std::chrono::seconds::rep ofDay =
      (second.count() + utcOffset.load(std::memory_order_relaxed)) % kDay;
  if (ofDay < 0) ofDay += kDay;
  return {static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
          static_cast<int>(ofDay % 60)};
}

// spdlog's pattern formatter calls it under the sink's lock, which guards its cache. With no
// flag of spdlog's that needs the time, the formatter itself makes no conversion.
class TimeOfDay final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& message, const std::tm& /*unused: no tm is made*/,
              spdlog::memory_buf_t& dest) override {
    const auto second =
        std::chrono::duration_cast<std::chrono::seconds>(message.time.time_since_epoch());
    const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (ORVIX_UNLIKELY(second != second_ || generation != generation_)) {
      remake(second, generation);
    }
    dest.append(text_, text_ + sizeof text_);
  }

  std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
    return std::make_unique<TimeOfDay>();
  }

 private:
  ORVIX_COLD void remake(std::chrono::seconds second, unsigned generation) noexcept {
    const TimeOfDayParts parts = localTimeOfDay(second);
    const auto twoDigits = [](char* at, int value) {
      at[0] = static_cast<char>('0' + value / 10 % 10);
      at[1] = static_cast<char>('0' + value % 10);
    };
    twoDigits(text_, parts.hour);
    twoDigits(text_ + 3, parts.minute);
    twoDigits(text_ + 6, parts.second);
    second_ = second;
    generation_ = generation;
  }

  // No second yet: the first line converts.
  std::chrono::seconds second_ = std::chrono::seconds::min();
  unsigned generation_ = 0;
  char text_[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
};

// The formatter of the line, with the time of day above.
std::unique_ptr<spdlog::formatter> forkSafeFormatter() {
  spdlog::pattern_formatter::custom_flags flags;
  flags[kTimeOfDayFlag] = std::make_unique<TimeOfDay>();
  return std::make_unique<spdlog::pattern_formatter>(
      kForkSafePattern, spdlog::pattern_time_type::local, spdlog::details::os::default_eol,
      std::move(flags));
}

// Knows the offset before the first line, for a child forked before the parent logged.
void learnUtcOffset() noexcept {
  static_cast<void>(localTimeOfDay(std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch())));
}
#endif

}  // namespace

#if defined(ORVIX_TEST_POINTS) && !defined(_WIN32)
std::unique_ptr<spdlog::formatter> lineFormatterForTest() { return forkSafeFormatter(); }
const char* spdlogPatternForTest() noexcept { return kPattern; }
#endif

std::string_view fileNameOf(std::string_view path) noexcept {
  return path.substr(fileNameStart(path.data(), path.size()));
}

Logger::Impl::Impl() : logger_(registerConsoleLogger()) {
  RegistrationGuard guard(logger_);
#if defined(_WIN32)
  logger_->set_pattern(kPattern, spdlog::pattern_time_type::local);
#else
  spdlogFormatter_ = std::make_unique<spdlog::pattern_formatter>(kPattern);
  logger_->set_formatter(forkSafeFormatter());
  learnUtcOffset();
#endif
  threshold_.store(LogLevelType::Info, std::memory_order_relaxed);
  logger_->set_level(spdlog::level::info);
#if !defined(_WIN32)
  const SinkParts parts = sinkPartsOf(*logger_);
  sinkLock_ = parts.lock;
  sinkFile_ = parts.file;
#endif
  guard.dismiss();
}

// With no backend left nothing is admitted: calls that come later (threads still logging at
// exit) stop at the first comparison. spdlog's registry is still there: it was registered for
// destruction before the instance, and at an unload of this library it stays with spdlog.
Logger::Impl::~Impl() {
  shutThreshold();
#if !defined(_WIN32)
  // The time-of-day flag is code of this library, and the sink may outlive it in spdlog's
  // registry, as the default logger's copy (unregister) or in a host's hands. spdlog's own
  // formatter writes the same lines; made at construction, it needs no memory here.
  if (spdlogFormatter_ != nullptr && logger_->sinks().size() == 1) {
    logger_->set_formatter(std::move(spdlogFormatter_));
  }
#endif
  unregister(logger_);
  ORVIX_TEST_POINT(BackendDestroyed);
}

void Logger::Impl::setLogLevel(LogLevelType level) {
  // Ordered against the exit's shutting: see gate::kThresholdStoreOrder.
  threshold_.store(effectiveLevel(level), gate::kThresholdStoreOrder);
  logger_->set_level(toSpdlogLevel(level));
}

template <typename Format>
ORVIX_ALWAYS_INLINE void Logger::Impl::logWith(LogLevelType level, const char* file, int line,
                                               const Format& format) {
  // The facade has tested shouldLog(level) already, ahead of va_start; testing again here would
  // be the one redundant branch of an admitted call.
  char buffer[kLineBufferSize];
  const spdlog::string_view_t message = formatMessage(messageIn(buffer), format);

  // Trace and Debug first, in one unsigned comparison: the prefixed levels are the ones whose
  // calls cost the most, so they should not also pay for the dispatch.
  if (static_cast<std::uint32_t>(level) <= static_cast<std::uint32_t>(LogLevelType::Debug)) {
    // What spdlog's formatted call does, with the prefix written in place: its level test
    // first, then the line made and written.
    const spdlog::level::level_enum spdlogLevel = toSpdlogLevel(level);
    const Destination destination{logger_->should_log(spdlogLevel), tracing(*logger_)};
    if (!destination.toSinks && !destination.tracing) return;
    writeWithPrefix(*logger_, spdlogLevel, fileNameIn(file), line, messageIn(buffer),
                    message.size(), destination);
  } else {
    // The plain-message call: braces in the message are text, not replacement fields. Info and
    // every value outside 0 to 5 go to info.
    logger_->log(toSpdlogLevel(level), message);
  }
}

template <typename Format>
void Logger::Impl::logCountedWith(LogLevelType level, const char* file, int line,
                                  const Format& format) {
  if (level < LogLevelType::Trace) return;
  char buffer[kLineBufferSize];
  const spdlog::string_view_t message = formatMessage(messageIn(buffer), format);
  if (level <= LogLevelType::Debug) {
    writeWithPrefix(*logger_, toSpdlogLevel(level), fileNameIn(file), line, messageIn(buffer),
                    message.size(), {true, tracing(*logger_)});
  } else {
    writeAdmitted(*logger_, toSpdlogLevel(level), message);
  }
}

void Logger::Impl::logLive(LogLevelType level, const char* file, int line, const char* fmt,
                           va_list args) {
  // throughGate, written out: GCC would keep its lambda out of line here, a call more.
  const gate::Pass pass;
  if (!pass) {
    gate::standAside();
    return;
  }
  ORVIX_TEST_POINT(BackendCalled);
  live_->logWith(level, file, line, [&](char* buffer, std::size_t size) noexcept {
    return std::vsnprintf(buffer, size, fmt, args);
  });
}

void Logger::Impl::logTyped_(LogLevelType level, const char* file, int line, const char* fmt,
                             const detail::Argument* arguments, std::size_t count) {
  logWith(level, file, line, [&](char* buffer, std::size_t size) noexcept {
    return formatTyped(buffer, size, fmt, arguments, count);
  });
}

void Logger::Impl::logCounted_(LogLevelType level, const char* file, int line, const char* fmt,
                               va_list args) {
  logCountedWith(level, file, line, [&](char* buffer, std::size_t size) noexcept {
    return std::vsnprintf(buffer, size, fmt, args);
  });
}

void Logger::Impl::logCountedTyped_(LogLevelType level, const char* file, int line,
                                    const char* fmt, const detail::Argument* arguments,
                                    std::size_t count) {
  logCountedWith(level, file, line, [&](char* buffer, std::size_t size) noexcept {
    return formatTyped(buffer, size, fmt, arguments, count);
  });
}

std::string Logger::Impl::getFileName(const std::string& path) {
  return std::string(fileNameOf(path));
}

}  // namespace orvix
