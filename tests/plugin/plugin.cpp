// A plugin as users build them: hidden visibility, hidden inlines, loaded with RTLD_LOCAL. It
// reaches the logger only through the library's header.
#include <orvix/Logger.h>

#define ORVIX_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

ORVIX_PLUGIN_EXPORT orvix::Logger* orvix_plugin_instance() { return &orvix::Logger::Instance(); }

ORVIX_PLUGIN_EXPORT void orvix_plugin_log(const char* text) {
  ORVIX_WARN("plugin says %s", text);
  ORVIX_DEBUG("plugin debug");
}

// Statements compiled into the plugin: their inline threshold test must read the library's one
// threshold, not a copy of the plugin's own. Each argument counts its evaluation in `evaluated`.
ORVIX_PLUGIN_EXPORT void orvix_plugin_statements(int* evaluated) {
  ORVIX_DEBUG("plugin statement debug %d", ++*evaluated);
  ORVIX_INFO("plugin statement info %d", ++*evaluated);
  ORVIX_LOG_EVERY_N(orvix::LogLevelType::Warn, 1, "plugin statement warn %d", ++*evaluated);
}
