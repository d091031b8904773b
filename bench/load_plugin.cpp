// The plugin of the load row, built twice: on OrvixBase, and on plain spdlog (ORVIX_LOAD_SPDLOG).
// Loading it runs what each library does at load; the function is there so that each plugin
// needs its library.
#if defined(ORVIX_LOAD_SPDLOG)
#  include <spdlog/spdlog.h>
extern "C" __attribute__((visibility("default"))) void pluginLogs() { spdlog::info("plugin"); }
#else
#  include <orvix/Logger.h>
extern "C" __attribute__((visibility("default"))) void pluginLogs() { ORVIX_INFO("plugin"); }
#endif
