# Installs the built library into a fresh prefix, builds the consumer project
# tests/consumers/find_package against that install, and runs it (under EMULATOR when given).
# Fails on any step and unless the program writes exactly its two lines.
#   cmake -D BUILD_DIR=... -D WORK_DIR=... [-D CONFIG=...] [-D GENERATOR=...]
#         [-D TOOLCHAIN=...] [-D EMULATOR=...] -P consumer_test.cmake
cmake_minimum_required(VERSION 3.21)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# A cross-build searches packages only under its find roots, so the prefix is given as one too.
set(configure_args -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_ROOT_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(GENERATOR)
  list(APPEND configure_args -G ${GENERATOR})
endif()
if(CONFIG)
  list(APPEND configure_args -DCMAKE_BUILD_TYPE=${CONFIG})
endif()
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/../consumers/find_package -B ${build}
  ${configure_args})
run(${CMAKE_COMMAND} --build ${build} ${config_args})

# The consumer's build copied OrvixBase.dll beside it; the MinGW runtime that the install
# carries goes there as well.
file(GLOB_RECURSE program ${build}/consumer.exe)
if(NOT program)
  message(FATAL_ERROR "no consumer.exe under ${build}")
endif()
list(GET program 0 program)
get_filename_component(program_dir ${program} DIRECTORY)
if(NOT EXISTS ${program_dir}/OrvixBase.dll)
  message(FATAL_ERROR "the consumer's build did not copy OrvixBase.dll beside it")
endif()
file(GLOB runtime ${prefix}/bin/*.dll)
list(FILTER runtime EXCLUDE REGEX "/OrvixBase\\.dll$")
if(runtime)
  file(COPY ${runtime} DESTINATION ${program_dir})
endif()

execute_process(COMMAND ${EMULATOR} ${program}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${program} exited with ${status}:\n${output}${errors}")
endif()
# CMake drops the CR of CR LF when it reads output; the test suite checks the line ends.
set(time "\\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9]\\]")
set(expected
  "^${time} \\[info\\] consumer ok\n${time} \\[debug\\] \\[main\\.cpp\\]:\\[7\\]:consumer debug\n$")
if(NOT output MATCHES "${expected}")
  message(FATAL_ERROR "unexpected output of ${program}:\n${output}")
endif()
message(STATUS "the installed package builds a consumer that runs:\n${output}")
