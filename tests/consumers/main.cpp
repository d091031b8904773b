// A program that uses the library as its users do: the header, the macros, nothing else.
#include <orvix/Logger.h>

int main() {
  orvix::Logger::Instance().setLogLevel(orvix::LogLevelType::Debug);
  ORVIX_INFO("consumer %s", "ok");
  ORVIX_DEBUG("consumer debug");
  return orvix::Logger::Instance().getLogLevel() == orvix::LogLevelType::Debug ? 0 : 1;
}
