# Fails if the shared library LIBRARY asks the loader for static TLS (STATIC_TLS among the FLAGS
# of its dynamic section, which initial-exec thread-locals put there). glibc can give such a
# library its thread-locals at dlopen only from a small reserve, so a plugin that links it, loaded
# late or into a process that already uses the reserve, fails to load with "cannot allocate
# memory in static TLS block".
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<libOrvixBase.so> -P CheckNoStaticTls.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND ${READELF} -d ${LIBRARY}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} -d failed on ${LIBRARY}")
endif()
# Without a dynamic section to look at, the check would pass for nothing.
if(NOT dynamic MATCHES "\\(SONAME\\)")
  message(FATAL_ERROR "no dynamic section with a SONAME in ${LIBRARY}:\n${dynamic}")
endif()
string(REGEX MATCH "\\(FLAGS\\)[^\n]*" flags "${dynamic}")
if(flags MATCHES "STATIC_TLS")
  message(FATAL_ERROR "${LIBRARY} needs static TLS: ${flags}")
endif()
if(NOT flags)
  set(flags "no FLAGS entry")
endif()
message(STATUS "no static TLS: ${flags}")
