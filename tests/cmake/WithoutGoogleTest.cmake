# Configures OrvixBase as a user without GoogleTest does: the README's source-build configure must
# succeed, and one that builds the tests must stop with a message that says what to pass. The
# missing package is simulated with CMAKE_DISABLE_FIND_PACKAGE_GTest.
#   cmake -DSOURCE_DIR=<OrvixBase> -DWORK_DIR=<dir> -DCXX=<compiler> -DGENERATOR=<generator>
#         -P WithoutGoogleTest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(options -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/library ${options}
  -DCMAKE_BUILD_TYPE=Release -DORVIX_BUILD_TESTS=OFF)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/tests ${options}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err "${err}")
if(status EQUAL 0 OR NOT err MATCHES "GoogleTest .*-DORVIX_BUILD_TESTS=OFF")
  message(FATAL_ERROR "a configure with the tests and no GoogleTest did not name the way out "
    "(${status}):\n${err}")
endif()
