# Builds the Meson project tests/consumers/meson, whose dependency('orvixbase') finds the tree
# installed in PREFIX through its orvixbase.pc, and runs the consumer; fails on any step, and
# prints what the consumer wrote.
#   cmake -DMESON=<meson> -DCXX=<compiler> -DPREFIX=<dir> -DSOURCE_DIR=<OrvixBase>
#         -DWORK_DIR=<dir> -P MesonConsumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

file(GLOB_RECURSE pc_file ${PREFIX}/*/orvixbase.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no orvixbase.pc under ${PREFIX}")
endif()
get_filename_component(pc_dir "${pc_file}" DIRECTORY)

file(REMOVE_RECURSE ${WORK_DIR})
set(ENV{CXX} ${CXX})
run(${MESON} setup ${WORK_DIR} ${SOURCE_DIR}/tests/consumers/meson -Dbuildtype=release
  -Dpkg_config_path=${pc_dir})
run(${MESON} compile -C ${WORK_DIR})
# Meson gives the program a run path to the library directory that orvixbase.pc names.
run(${WORK_DIR}/consumer)
message(STATUS "the Meson consumer wrote:\n${out}")
