# Builds tests/consumers/parent_export (OrvixBase through add_subdirectory, BUILD_SHARED_LIBS off,
# an export set of the parent's own), installs it into an empty prefix, then builds and runs a
# project that finds the parent's package there. Fails on any step, unless the configure says
# why OrvixBase stays shared, and unless the program writes the parent's line.
#   cmake -DSOURCE_DIR=<OrvixBase> -DWORK_DIR=<dir> -DCXX=<compiler> -DGENERATOR=<generator>
#         -P ParentExport.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

set(projects ${SOURCE_DIR}/tests/consumers/parent_export)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run(${CMAKE_COMMAND} -S ${projects} -B ${WORK_DIR}/parent -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${prefix}
  -DORVIX_SOURCE_DIR=${SOURCE_DIR})
if(NOT out MATCHES "OrvixBase is always a shared library, also with BUILD_SHARED_LIBS=OFF")
  message(FATAL_ERROR "the configure did not say that OrvixBase stays shared:\n${out}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/parent)
run(${CMAKE_COMMAND} --install ${WORK_DIR}/parent)

run(${CMAKE_COMMAND} -S ${projects}/downstream -B ${WORK_DIR}/downstream -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/downstream)
run(${WORK_DIR}/downstream/consumer)
if(NOT out MATCHES "\\[info\\] greeter ok\n$")
  message(FATAL_ERROR "unexpected output:\n${out}")
endif()
message(STATUS "a parent's installed export set brings OrvixBase along:\n${out}")
