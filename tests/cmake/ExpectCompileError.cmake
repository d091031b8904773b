# Compiles SOURCE with -DORVIX_CASE_<CASE> and FLAGS and expects the build to fail: the error must
# match EXPECT and name the case's statement, the line after its `defined(ORVIX_CASE_<CASE>)`
# (or, with LINE_OFFSET, that many lines after it).
# Usage: cmake -DCOMPILER=<c++> -DSOURCE=<cpp> -DINCLUDE=<dir> -DCASE=<name> -DEXPECT=<regex>
#          "-DFLAGS=<flags;...>" [-DLINE_OFFSET=<n>] -P ExpectCompileError.cmake
execute_process(COMMAND ${COMPILER} ${FLAGS} -fsyntax-only -I${INCLUDE} -DORVIX_CASE_${CASE}
    ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled (${FLAGS}); it must not")
endif()

file(STRINGS ${SOURCE} lines)
set(number 0)
set(statement 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  if(line MATCHES "defined\\(ORVIX_CASE_${CASE}\\)$")
    if(NOT DEFINED LINE_OFFSET)
      set(LINE_OFFSET 1)
    endif()
    math(EXPR statement "${number} + ${LINE_OFFSET}")
  endif()
endforeach()
if(statement EQUAL 0)
  message(FATAL_ERROR "no case ${CASE} in ${SOURCE}")
endif()
get_filename_component(name ${SOURCE} NAME)

if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "case ${CASE} failed without '${EXPECT}':\n${output}")
endif()
if(NOT output MATCHES "${name}:${statement}:")
  message(FATAL_ERROR "case ${CASE} failed, but not at ${name}:${statement}:\n${output}")
endif()
message(STATUS "case ${CASE} failed at ${name}:${statement} as it must")
