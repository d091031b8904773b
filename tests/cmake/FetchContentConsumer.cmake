# Makes a git repository of the sources (a copy of the tree without its build directories, one
# commit), then configures, builds and runs tests/consumers/fetch_content, which takes OrvixBase
# from that repository's file:// URL with FetchContent at that commit. Fails on any step, and
# unless the program writes the consumer's lines.
#   cmake -DSOURCE_DIR=<OrvixBase> -DWORK_DIR=<dir> -DCXX=<compiler> -DGENERATOR=<generator>
#         -DGIT=<git> -P FetchContentConsumer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

set(repository ${WORK_DIR}/OrvixBase.git)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${repository})
# The top level of the tree less what builds put there: build*/ of a checkout, and the Debian
# package build's obj-*/ and debian/.
file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/* ${SOURCE_DIR}/.[!.]*)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^(build.*|obj-.*|debian|\\.git)$")
    file(COPY ${SOURCE_DIR}/${entry} DESTINATION ${repository})
  endif()
endforeach()

set(git ${GIT} -C ${repository} -c user.name=OrvixBase -c user.email=orvixbase@example.org)
run(${git} init -q)
run(${git} add -A)
run(${git} commit -q -m "OrvixBase for the FetchContent consumer")
run(${git} rev-parse HEAD)
string(STRIP "${out}" commit)

set(consumer ${SOURCE_DIR}/tests/consumers/fetch_content)
run(${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
  -DORVIX_GIT_REPOSITORY=file://${repository} -DORVIX_GIT_TAG=${commit})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
message(STATUS "OrvixBase fetched at ${commit}:\n${out}")
