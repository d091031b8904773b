# Builds SOURCE as a shared module with default visibility and FLAGS, and fails if its dynamic
# symbol table defines anything whose name holds "orvix": what the header defines must stay in
# the module. With STANDARD_LIBRARY=ON, instantiations of the standard library's templates are
# let through (unoptimised, std::atomic<orvix::Logger*>::load is emitted and exported as every
# std function the module calls is). The module's own plugin_log must be there, or the table
# read proves nothing.
# Usage: cmake -DCOMPILER=<c++> -DNM=<nm> -DSOURCE=<cpp> -DINCLUDE=<dir> -DMODULE=<so>
#          -DSTANDARD_LIBRARY=ON|OFF "-DFLAGS=<flags;...>" -P CheckModuleExports.cmake
execute_process(COMMAND ${COMPILER} -std=c++11 -fPIC -shared ${FLAGS} -I${INCLUDE} ${SOURCE}
    -o ${MODULE}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building ${SOURCE} failed:\n${errors}")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()

# "<address> <type> <mangled name>" per line.
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
set(own FALSE)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-f]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name STREQUAL "plugin_log")
    set(own TRUE)
  elseif(name MATCHES "orvix" AND NOT (STANDARD_LIBRARY AND name MATCHES "^_ZN?K?St"))
    list(APPEND exported "${name}")
  endif()
endforeach()
if(NOT own)
  message(FATAL_ERROR "plugin_log is not in the dynamic symbol table of ${MODULE}:\n${symbols}")
endif()
if(exported)
  list(JOIN exported "\n  " text)
  message(FATAL_ERROR "the module exports what the header defines (${FLAGS}):\n  ${text}")
endif()
message(STATUS "${MODULE}: nothing of orvix exported")
