// A second module of the process: a DLL that the tests load at run time with LoadLibrary and
// that reaches the logger through its own import of OrvixBase.dll.
#include <orvix/Logger.h>

namespace {
int log_line = 0;
}  // namespace

extern "C" {

__declspec(dllexport) orvix::Logger* orvixModuleLogger() { return &orvix::Logger::Instance(); }

__declspec(dllexport) void orvixModuleLog(int level, const char* text) {
  log_line = __LINE__ + 1;
  ORVIX_LOG(static_cast<orvix::LogLevelType>(level), "module: %s", text);
}

// The source line of the ORVIX_LOG above, once orvixModuleLog has run.
__declspec(dllexport) int orvixModuleLogLine() { return log_line; }

// Statements compiled into this DLL: their inline threshold test reads the threshold that
// OrvixBase.dll exports (imported data). Each argument counts its evaluation in `evaluated`.
__declspec(dllexport) void orvixModuleStatements(int* evaluated) {
  ORVIX_DEBUG("module statement debug %d", ++*evaluated);
  ORVIX_INFO("module statement info %d", ++*evaluated);
  ORVIX_LOG_FIRST_N(orvix::LogLevelType::Warn, 0, "module statement warn %d", ++*evaluated);
}

}  // extern "C"
