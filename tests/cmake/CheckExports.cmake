# Fails unless the shared library LIBRARY exports the orvix API and nothing else.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libOrvixBase.so> -DPOINTER_SIZE=<4 or 8> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

# size_t as nm spells it: unsigned long on 64-bit Linux, unsigned int on 32-bit.
if(POINTER_SIZE EQUAL 4)
  set(size_t "unsigned int")
else()
  set(size_t "unsigned long")
endif()

# Every member of orvix::Logger that the library defines, the threshold that the statement
# macros read inline, and nothing else (not the private backend Logger::Impl either).
set(api
  "orvix::Logger::Instance()"
  "orvix::Logger::getLogLevel()"
  "orvix::Logger::setLogLevel(orvix::LogLevelType)"
  "orvix::Logger::log_(orvix::LogLevelType, char const*, int, char const*, ...)"
  "orvix::Logger::logCounted_(orvix::LogLevelType, char const*, int, char const*, ...)"
  "orvix::Logger::logAdmitted_(orvix::LogLevelType, char const*, int, char const*, ...)"
  "orvix::Logger::logAdmittedTyped_(orvix::LogLevelType, char const*, int, char const*, orvix::detail::Argument const*, ${size_t})"
  "orvix::Logger::logCountedTyped_(orvix::LogLevelType, char const*, int, char const*, orvix::detail::Argument const*, ${size_t})"
  "orvix::Logger::Logger()"
  "orvix::Logger::~Logger()"
  "orvix::Logger::threshold_")

string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
set(foreign "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; version nodes have type A and no address worth checking.
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND exported "${name}")
    if(NOT name IN_LIST api)
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(foreign)
  list(JOIN foreign "\n  " text)
  message(FATAL_ERROR "exported beyond the orvix API:\n  ${text}")
endif()

foreach(name IN LISTS api)
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "not exported: ${name}")
  endif()
endforeach()
message(STATUS "exports: the orvix API only")
