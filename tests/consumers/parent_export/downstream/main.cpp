/*
 * Logs through greet(), then exits 0 only if the level reads Info.
 */
#include <greeter.h>
#include <orvix/Logger.h>

int main() {
  greet("ok");
  return orvix::Logger::Instance().getLogLevel() == orvix::LogLevelType::Info ? 0 : 1;
}
