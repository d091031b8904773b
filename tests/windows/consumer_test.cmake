# Installs the built library into a fresh prefix (or unpacks there the zip ZIP, made for
# ZIP_PLATFORM: win64 or win32), checks that a project cross-built with
# -DCMAKE_PREFIX_PATH=<prefix> finds it there and nothing of the build machine, builds the
# consumer project tests/consumers/find_package against it, and runs it (under EMULATOR when
# given). Fails on any step and unless the program writes exactly its two lines.
#   cmake -D BUILD_DIR=... -D WORK_DIR=... [-D ZIP=... -D ZIP_PLATFORM=...] [-D CONFIG=...]
#         [-D GENERATOR=...] [-D TOOLCHAIN=...] [-D EMULATOR=...] -P consumer_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Run.cmake)

set(prefix ${WORK_DIR}/prefix)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

# The one version: what project(VERSION) said when BUILD_DIR was configured.
file(STRINGS ${BUILD_DIR}/CMakeCache.txt version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE "^[^=]*=" "" version "${version}")

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
if(ZIP)
  get_filename_component(ZIP ${ZIP} ABSOLUTE)
  get_filename_component(zip_name ${ZIP} NAME)
  if(NOT zip_name STREQUAL "OrvixBase-${version}-${ZIP_PLATFORM}.zip")
    message(FATAL_ERROR
      "the zip is ${zip_name}, the project's version ${version}, the platform ${ZIP_PLATFORM}")
  endif()
  file(MAKE_DIRECTORY ${prefix})
  run(${CMAKE_COMMAND} -E chdir ${prefix} ${CMAKE_COMMAND} -E tar xf ${ZIP})
  foreach(file IN ITEMS bin/OrvixBase.dll bin/libwinpthread-1.dll lib/libOrvixBase.dll.a
      include/orvix/Logger.h include/orvix/detail/Compiler.h include/orvix/detail/FormatCheck.h
      include/orvix/detail/Statement.h lib/cmake/OrvixBase/OrvixBaseConfig.cmake
      lib/cmake/OrvixBase/OrvixBaseConfigVersion.cmake lib/cmake/OrvixBase/OrvixBaseTargets.cmake
      LICENSE)
    if(NOT EXISTS ${prefix}/${file})
      message(FATAL_ERROR "${zip_name} holds no ${file}")
    endif()
  endforeach()
else()
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})
endif()

# Given the usual way, as on Linux.
set(configure_args -DCMAKE_PREFIX_PATH=${prefix})
if(TOOLCHAIN)
  list(APPEND configure_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
if(GENERATOR)
  list(APPEND configure_args -G ${GENERATOR})
endif()
if(CONFIG)
  list(APPEND configure_args -DCMAKE_BUILD_TYPE=${CONFIG})
endif()
# A package and a header where the build machine's own are, which the cross-build must not see.
set(decoy ${WORK_DIR}/decoy)
file(WRITE ${decoy}/lib/cmake/OrvixDecoy/OrvixDecoyConfig.cmake "")
file(WRITE ${decoy}/include/orvix_decoy.h "")
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/find_roots -B ${WORK_DIR}/find_roots
  ${configure_args} -DORVIX_EXPECTED_PREFIX=${prefix} -DORVIX_DECOY=${decoy}
  -DORVIX_EXPECTED_VERSION=${version})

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
