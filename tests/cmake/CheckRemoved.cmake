# Compiles SOURCE to OBJECT with FLAGS and checks its undefined symbols: with EXPECT=none it may
# refer to nothing of orvix (and not to the steady clock that every-second statements read),
# with EXPECT=some it must refer to orvix::Logger.
# Usage: cmake -DCOMPILER=<c++> -DNM=<nm> -DSOURCE=<cpp> -DINCLUDE=<dir> -DOBJECT=<o>
#          -DEXPECT=none|some "-DFLAGS=<flags;...>" -P CheckRemoved.cmake
execute_process(COMMAND ${COMPILER} -std=c++11 ${FLAGS} -I${INCLUDE} -c ${SOURCE} -o ${OBJECT}
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} failed:\n${errors}")
endif()
execute_process(COMMAND ${NM} -u -C ${OBJECT} OUTPUT_VARIABLE undefined RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${OBJECT}")
endif()

string(REGEX MATCHALL "[^\n]*(orvix::|steady_clock)[^\n]*" references "${undefined}")
if(EXPECT STREQUAL "none" AND references)
  list(JOIN references "\n  " text)
  message(FATAL_ERROR "removed statements left references in the object (${FLAGS}):\n  ${text}")
elseif(EXPECT STREQUAL "some" AND NOT references)
  message(FATAL_ERROR "the control refers to nothing of the library (${FLAGS}):\n${undefined}")
endif()
message(STATUS "${OBJECT}: ${EXPECT} of the library referenced")
