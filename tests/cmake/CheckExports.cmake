# Fails unless the shared library LIBRARY exports the orvix API and nothing else.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libOrvixBase.so> -P CheckExports.cmake
execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; version nodes have type A and no address worth checking.
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^orvix::")
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()
if(foreign)
  list(JOIN foreign "\n  " text)
  message(FATAL_ERROR "exported beyond the orvix API:\n  ${text}")
endif()

foreach(api IN ITEMS
    "orvix::Logger::Instance()"
    "orvix::Logger::getLogLevel()"
    "orvix::Logger::setLogLevel(orvix::LogLevelType)"
    "orvix::Logger::log_(orvix::LogLevelType, char const*, int, char const*, ...)"
    "orvix::Logger::~Logger()")
  string(FIND "${symbols}" "${api}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${api}")
  endif()
endforeach()
message(STATUS "exports: the orvix API only")
