// The peers' set-up and statements (peers.h).
//
// Boost.Log: a synchronous_sink (one mutex) around a text_ostream_backend on std::cout with
// auto_flush, so that every record is flushed as it is written; a global local_clock attribute;
// the formatter "[%H:%M:%S.%f] [severity] message". %f is the only fraction Boost's date-time
// formatter has, so its stamp carries microseconds where the others carry milliseconds.
// log4cxx: a ConsoleAppender on System.out with immediate flush (its default, set anyway) and the
// PatternLayout "[%d{HH:mm:ss.SSS}] [%p] %m%n" (local time, the level in capitals), on a logger
// of its own at INFO that does not pass its lines on to the root logger.
// std::cout stays synchronised with stdio, and log4cxx writes through stdout as well, so both
// reach fd 1 through the same FILE as spdlog's colour sink and printf.
#include "peers.h"

#include <log4cxx/consoleappender.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

#include <boost/core/null_deleter.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <iomanip>
#include <iostream>
#include <memory>

#include "message.h"

namespace orvix::bench {
namespace {

namespace blog = boost::log;

using BoostSeverity = blog::trivial::severity_level;
using BoostLogger = blog::sources::severity_logger_mt<BoostSeverity>;

BoostLogger& boostLogger() {
  static BoostLogger logger;
  return logger;
}

void boostInit() {
  using Backend = blog::sinks::text_ostream_backend;
  auto backend = boost::make_shared<Backend>();
  backend->add_stream(boost::shared_ptr<std::ostream>(&std::cout, boost::null_deleter()));
  backend->auto_flush(true);
  auto sink = boost::make_shared<blog::sinks::synchronous_sink<Backend>>(backend);
  namespace expr = blog::expressions;
  sink->set_formatter(
      expr::stream << "["
                   << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%H:%M:%S.%f")
                   << "] [" << blog::trivial::severity << "] " << expr::smessage);
  blog::core::get()->add_sink(sink);
  blog::core::get()->add_global_attribute("TimeStamp", blog::attributes::local_clock());
}

log4cxx::LoggerPtr& log4cxxLogger() {
  static log4cxx::LoggerPtr logger;
  return logger;
}

void log4cxxInit() {
  auto layout =
      std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("[%d{HH:mm:ss.SSS}] [%p] %m%n"));
  auto appender =
      std::make_shared<log4cxx::ConsoleAppender>(layout, log4cxx::ConsoleAppender::getSystemOut());
  appender->setImmediateFlush(true);
  log4cxx::helpers::Pool pool;
  appender->activateOptions(pool);
  log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(LOG4CXX_STR("bench"));
  logger->addAppender(appender);
  logger->setLevel(log4cxx::Level::getInfo());
  logger->setAdditivity(false);
  log4cxxLogger() = logger;
}

}  // namespace

void peersInit() {
  static const bool done = [] {
    boostInit();
    log4cxxInit();
    return true;
  }();
  static_cast<void>(done);
}

void boostLogLine() {
  BOOST_LOG_SEV(boostLogger(), blog::trivial::info)
      << "request " << kRequest << " took " << kMicros << " us from " << kPeer;
}

void boostLogFloatLine() {
  BOOST_LOG_SEV(boostLogger(), blog::trivial::info)
      << "request " << kRequest << " from " << kPeer << " took " << std::fixed
      << std::setprecision(3) << kMillis << " ms";
}

void log4cxxLine() {
  LOG4CXX_INFO(log4cxxLogger(),
               "request " << kRequest << " took " << kMicros << " us from " << kPeer);
}

void log4cxxFloatLine() {
  LOG4CXX_INFO(log4cxxLogger(), "request " << kRequest << " from " << kPeer << " took "
                                           << std::fixed << std::setprecision(3) << kMillis
                                           << " ms");
}

}  // namespace orvix::bench
