// What the statement macros of orvix/Logger.h expand to, besides the format check
// (orvix/detail/FormatCheck.h): the logger as a module's statements reach it, the per-statement
// state and the rate helpers of the rate-limited statements, the floor's view of a level, the
// packing of arguments for the typed entries, and the macros that put a statement together.
// Not for direct use.
#ifndef ORVIX_DETAIL_STATEMENT_H_
#define ORVIX_DETAIL_STATEMENT_H_

// First, so that this header also compiles by itself: Logger.h declares the logger, then
// includes this header, which then finds its own guard set and adds nothing in the nested
// include; the definitions below follow once Logger is complete.
#include "orvix/Logger.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "orvix/detail/Compiler.h"
#include "orvix/detail/FormatCheck.h"

// Not `namespace orvix::detail`: the header stays C++11.
namespace orvix {  // NOLINT(modernize-concat-nested-namespaces)
namespace detail {

// One argument of a statement as the statement hands it to the library, from C++14 on, where
// its format check has matched each argument with its conversion: an integer of any type as its
// value converted to unsigned long long (the conversion reads the bits of its own type), a
// floating-point value as a double, a long double by its address (it lives until the call
// returns), a pointer of any type as a const void*.
union Argument {
  unsigned long long integer;
  double real;
  const long double* longReal;
  const void* pointer;
};

// The logger as this module's statements reach it: Logger::Instance() for the first admitted
// statement of the module, then one load. The instance stays at one address for as long as any
// module that logs through it is loaded, so the copy cannot go stale; release and acquire order
// its use after the construction that Instance() finished. Per module (a plugin built with
// hidden visibility has its own copy), and constant-initialised, so that a statement that is
// dropped before the first Instance() builds nothing.
template <typename Unused = void>
struct ORVIX_MODULE_LOCAL StatementLogger {
  static std::atomic<Logger*> logger;

  static Logger& get() {
    Logger* const known = logger.load(std::memory_order_acquire);
    return known != nullptr ? *known : first();
  }

  // Out of line, so that each statement carries only the load and the branch.
  ORVIX_NOINLINE static Logger& first() {
    Logger& instance = Logger::Instance();
    logger.store(&instance, std::memory_order_release);
    return instance;
  }
};

template <typename Unused>
std::atomic<Logger*> StatementLogger<Unused>::logger{nullptr};

// The state of one rate-limited statement: constant-initialised, so it needs no guard.
using StatementCount = std::atomic<unsigned long long>;
using StatementDue = std::atomic<long long>;
constexpr long long kDueAtOnce = std::numeric_limits<long long>::min();

// A statement's state, one for each type of `Statement`: the statement passes a lambda of its own,
// whose type is one per statement in the source and per instantiation of a template around it,
// and the same in every translation unit that compiles one inline function. The state needs no
// name in the caller's scope then, and is hidden with these functions: a static in the caller's
// own inline function would be exported and, with GCC, unique.
template <typename Statement>
ORVIX_MODULE_LOCAL StatementCount& countOf(Statement /*statement*/) noexcept {
  static StatementCount executions{0};
  return executions;
}

template <typename Statement>
ORVIX_MODULE_LOCAL StatementDue& dueOf(Statement /*statement*/) noexcept {
  static StatementDue due{kDueAtOnce};
  return due;
}

#if ORVIX_LANGUAGE_ >= 201402L
// A statement's argument as the library takes it, by the kind the format check gave it. A kind
// the check refuses packs as nothing: the check's own error says what is wrong.
template <FormatArgument Kind>
using ArgumentKind = std::integral_constant<FormatArgument, Kind>;

template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<kIntArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.integer = static_cast<unsigned long long>(+value);
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<kLongArgument> /*kind*/) noexcept {
  return packedAs(value, ArgumentKind<kIntArgument>());
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value,
                                     ArgumentKind<kLongLongArgument> /*kind*/) noexcept {
  return packedAs(value, ArgumentKind<kIntArgument>());
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value,
                                     ArgumentKind<kDoubleArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.real = static_cast<double>(value);
  return packed;
}
ORVIX_MODULE_LOCAL inline Argument packedAs(const long double& value,
                                            ArgumentKind<kLongDoubleArgument> /*kind*/) noexcept {
  Argument packed{};
  packed.longReal = &value;
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T* value, std::true_type /*pointer*/) noexcept {
  Argument packed{};
  // printf takes a pointer to volatile as it takes any other: only its value is read.
  packed.pointer = const_cast<const void*>(  // NOLINT(cppcoreguidelines-pro-type-const-cast)
      static_cast<const volatile void*>(value));
  return packed;
}
ORVIX_MODULE_LOCAL inline Argument packedAs(std::nullptr_t /*value*/,
                                            std::true_type /*pointer*/) noexcept {
  Argument packed{};
  packed.pointer = nullptr;
  return packed;
}
template <typename T>
ORVIX_MODULE_LOCAL Argument packedAs(const T& /*value*/, std::false_type /*pointer*/) noexcept {
  return Argument{};
}
template <typename T, FormatArgument Kind>
ORVIX_MODULE_LOCAL Argument packedAs(const T& value, ArgumentKind<Kind> /*kind*/) noexcept {
  return packedAs(value, std::integral_constant<bool, Kind == kCharPointerArgument ||
                                                          Kind == kWidePointerArgument ||
                                                          Kind == kObjectPointerArgument ||
                                                          Kind == kNullPointerArgument>());
}

template <typename T>
ORVIX_MODULE_LOCAL Argument packed(const T& value) noexcept {
  return packedAs(value, ArgumentKind<formatArgument<T>()>());
}

// The call of a statement whose level is admitted: its arguments packed on the stack, each
// evaluated once where the statement stands, and `Entry` called with them. The arguments come
// by value, so that an array is the pointer printf would take and a long double lives until
// the call returns.
using TypedEntry = void (Logger::*)(LogLevelType, const char*, int, const char*, const Argument*,
                                    std::size_t);

template <TypedEntry Entry, typename... Arguments>
ORVIX_MODULE_LOCAL void logTyped(Logger& logger, LogLevelType level, const char* file, int line,
                                 const char* format, Arguments... arguments) {
  const Argument packedArguments[] = {packed(arguments)...};
  (logger.*Entry)(level, file, line, format, packedArguments, sizeof...(Arguments));
}

template <TypedEntry Entry>
ORVIX_MODULE_LOCAL void logTyped(Logger& logger, LogLevelType level, const char* file, int line,
                                 const char* format) {
  (logger.*Entry)(level, file, line, format, nullptr, 0);
}
#endif

// A statement's level as the floor sees it: above 5 counts as Info, as in shouldLog.
ORVIX_MODULE_LOCAL constexpr std::int32_t floorValue(LogLevelType level) noexcept {
  return static_cast<std::int32_t>(level) > static_cast<std::int32_t>(LogLevelType::Critical)
             ? static_cast<std::int32_t>(LogLevelType::Info)
             : static_cast<std::int32_t>(level);
}

template <typename Count>
ORVIX_MODULE_LOCAL constexpr bool checkCount(Count /*n*/) noexcept {
  static_assert(std::is_integral<Count>::value,
                "the count of a rate-limited statement is an integer");
  return true;
}

template <typename Seconds>
ORVIX_MODULE_LOCAL constexpr bool checkSeconds(Seconds /*seconds*/) noexcept {
  static_assert(std::is_arithmetic<Seconds>::value,
                "ORVIX_LOG_EVERY_SEC takes a number of seconds");
  return true;
}

// The rate helpers are templates over the type of the state (StatementCount, StatementDue), so
// that the tests can step threads through them in a chosen order.

// Each admitted execution takes the next number; those that are multiples of n write. For a
// constant n the compiler turns the remainder into a multiplication.
template <typename Counter, typename Count>
ORVIX_MODULE_LOCAL bool everyN(Counter& executions, Count n) noexcept {
  static_cast<void>(checkCount(n));
  if (n < 1) return true;
  return executions.fetch_add(1, std::memory_order_relaxed) % static_cast<unsigned long long>(n) ==
         0;
}

// The load first: once n executions have been let through, the rest only read the count, so
// that threads stop writing its cache line and the count cannot wrap.
template <typename Counter, typename Count>
ORVIX_MODULE_LOCAL bool firstN(Counter& executions, Count n) noexcept {
  static_cast<void>(checkCount(n));
  if (n < 1) return true;
  const auto limit = static_cast<unsigned long long>(n);
  return executions.load(std::memory_order_relaxed) < limit &&
         executions.fetch_add(1, std::memory_order_relaxed) < limit;
}

// `due` is the steady-clock time, in nanoseconds, from which the next execution may write. Of
// the executions that find it due, the one whose compare-exchange moves it on writes; the others
// see it moved and do not, so that no two writes are closer than the period.
template <typename Due>
ORVIX_MODULE_LOCAL bool periodDue(Due& due, double seconds) noexcept {
  if (!(seconds > 0)) return true;
  // Converted, not cast: the count is a long on some targets and a long long on others, where
  // a cast would be a useless one.
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  long long expected = due.load(std::memory_order_relaxed);
  if (now < expected) return false;
  // At most 2^62 ns (146 years), so that now + step cannot overflow; at least 1 ns.
  const double nanoseconds = seconds * 1e9;
  const long long step = nanoseconds < 4.6e18 ? static_cast<long long>(nanoseconds) : (1LL << 62);
  return due.compare_exchange_strong(expected, now + (step > 0 ? step : 1),
                                     std::memory_order_relaxed);
}

template <typename Due, typename Seconds>
ORVIX_MODULE_LOCAL bool everyPeriod(Due& due, Seconds seconds) noexcept {
  static_cast<void>(checkSeconds(seconds));
  return periodDue(due, static_cast<double>(seconds));
}

}  // namespace detail
}  // namespace orvix

// Whether a statement at `level` (a LogLevelType lvalue) is written: the floor, then the
// threshold. With no floor the first test is left out.
#if ORVIX_ACTIVE_LEVEL == 0
#  define ORVIX_ADMITS_(level) ::orvix::Logger::shouldLog(level)
#else
#  define ORVIX_ADMITS_(level) \
    (::orvix::detail::floorValue(level) >= ORVIX_ACTIVE_LEVEL && ::orvix::Logger::shouldLog(level))
#endif

// The call of an admitted statement: from C++14 on, where the check has matched the arguments
// with the conversions, the entry (logAdmitted, logCounted) that takes them typed, with the
// variadic entry in code that never runs, so that the compilers' format warnings still see
// the call; at C++11 the variadic entry itself.
#if ORVIX_LANGUAGE_ >= 201402L
#  define ORVIX_CALL_(entry, level, ...)                                                       \
    do {                                                                                      \
      if (false) ::orvix::Logger::Instance().ORVIX_PASTE_(entry, _)(level, __FILE__, __LINE__, \
                                                                   __VA_ARGS__);              \
      ::orvix::detail::logTyped<&::orvix::Logger::ORVIX_PASTE_(entry, Typed_)>(                \
          ::orvix::detail::StatementLogger<>::get(), level, __FILE__, __LINE__, __VA_ARGS__);  \
    } while (false)
#else
#  define ORVIX_CALL_(entry, level, ...)                                                    \
    ::orvix::detail::StatementLogger<>::get().ORVIX_PASTE_(entry, _)(level, __FILE__, __LINE__, \
                                                                     __VA_ARGS__)
#endif

// A live statement: the level once, the tests, then the call of the logger's `entry` with the
// arguments. `rate` is evaluated only for admitted executions. The level's variable is named anew
// in each statement (from __COUNTER__), so that a statement in the arguments of another shadows
// nothing, and so is the format's class. Only these are numbered: the variable's name never
// reaches the object file, nor does the class, which only code that is never emitted uses, so
// translation units that number their statements differently still agree on an inline function.
#define ORVIX_STATEMENT_(level, rate, entry, ...)                                            \
  ORVIX_STATEMENT_AS_(ORVIX_EXPAND_PASTE_(orvix_statement_level_, __COUNTER__), level, rate, \
                      entry, __VA_ARGS__)
#define ORVIX_STATEMENT_AS_(name, level, rate, entry, ...)                                      \
  do {                                                                                          \
    ORVIX_LITERAL_FORMAT_(__VA_ARGS__);                                                         \
    ORVIX_DECLARE_FORMAT_(ORVIX_PASTE_(name, _format), __VA_ARGS__);                            \
    if (false) ORVIX_CHECK_ARGUMENTS_(ORVIX_PASTE_(name, _format), __VA_ARGS__);                \
    const ::orvix::LogLevelType name = (level);                                                 \
    if (ORVIX_ADMITS_(name)) {                                                                  \
      if (rate) ORVIX_CALL_(entry, name, __VA_ARGS__);                                         \
    }                                                                                           \
  } while (false)

// A removed statement: never run, so the compiler emits nothing for it, yet it still checks the
// call, its format and `check` (the rate's argument) as the live statement would.
#define ORVIX_REMOVED_(level, check, ...)                                                  \
  ORVIX_REMOVED_AS_(ORVIX_EXPAND_PASTE_(orvix_removed_format_, __COUNTER__), level, check, \
                    __VA_ARGS__)
#define ORVIX_REMOVED_AS_(format, level, check, ...)                              \
  do {                                                                            \
    ORVIX_LITERAL_FORMAT_(__VA_ARGS__);                                           \
    ORVIX_DECLARE_FORMAT_(format, __VA_ARGS__);                                   \
    if (false) {                                                                  \
      static_cast<void>(check);                                                   \
      ORVIX_CHECK_ARGUMENTS_(format, __VA_ARGS__);                                \
      ::orvix::Logger::Instance().log_((level), __FILE__, __LINE__, __VA_ARGS__); \
    }                                                                             \
  } while (false)

#endif  // ORVIX_DETAIL_STATEMENT_H_
