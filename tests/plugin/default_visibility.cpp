// A plugin built as many are: default visibility, every statement in an ordinary function, in an
// inline function and in a function template (whose statics have vague linkage). Built twice, as
// two plugins whose own functions ORVIX_PLUGIN_NAMESPACE names apart, so that only what the
// header brings could bind one plugin to the other.
#include <orvix/Logger.h>

// Writes one line for each statement that its level and rate admit: at Info, 8 on the first
// call and 5 on the second (every-N writes every second time, first-N once, every-second once an
// hour).
#define ORVIX_PLUGIN_EVERY_STATEMENT(where)                                      \
  do {                                                                           \
    ORVIX_TRACE("%s trace", where);                                              \
    ORVIX_DEBUG("%s debug", where);                                              \
    ORVIX_INFO("%s info", where);                                                \
    ORVIX_WARN("%s warn", where);                                                \
    ORVIX_ERROR("%s error", where);                                              \
    ORVIX_CRITICAL("%s critical", where);                                        \
    ORVIX_LOG(orvix::LogLevelType::Warn, "%s log", where);                       \
    ORVIX_LOG_EVERY_N(orvix::LogLevelType::Warn, 2, "%s every n", where);        \
    ORVIX_LOG_FIRST_N(orvix::LogLevelType::Warn, 1, "%s first n", where);        \
    ORVIX_LOG_EVERY_SEC(orvix::LogLevelType::Warn, 3600, "%s every sec", where); \
  } while (false)

namespace ORVIX_PLUGIN_NAMESPACE {

inline void inlineStatements(const char* name) { ORVIX_PLUGIN_EVERY_STATEMENT(name); }

template <typename Name>
void templateStatements(Name name) {
  ORVIX_PLUGIN_EVERY_STATEMENT(name);
}

}  // namespace ORVIX_PLUGIN_NAMESPACE

// Runs every statement in each of the three places.
extern "C" void plugin_log(const char* name) {
  ORVIX_PLUGIN_EVERY_STATEMENT(name);
  ORVIX_PLUGIN_NAMESPACE::inlineStatements(name);
  ORVIX_PLUGIN_NAMESPACE::templateStatements(name);
}

// The logger as this plugin's statements have cached it: null until the first of them is admitted.
extern "C" void* plugin_cached_logger() { return orvix::detail::StatementLogger<>::logger.load(); }
