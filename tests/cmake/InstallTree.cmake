# Installs the build tree BUILD_DIR into an empty PREFIX, then checks that the installed package
# asks its consumers for no spdlog or fmt. (The imported target may still name spdlog among the
# library's own dependencies, which CMake uses only to find them at link time, if at all.)
# Usage: cmake -DBUILD_DIR=<dir> -DPREFIX=<dir> -P InstallTree.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()

file(GLOB_RECURSE package_files "${PREFIX}/*OrvixBase*.cmake" "${PREFIX}/*orvixbase.pc")
if(NOT package_files)
  message(FATAL_ERROR "no package files under ${PREFIX}")
endif()
foreach(file IN LISTS package_files)
  file(READ "${file}" text)
  if(text MATCHES "INTERFACE_LINK_LIBRARIES[^\n]*(spdlog|fmt)|find_dependency|Requires")
    message(FATAL_ERROR "${file} refers to spdlog or fmt")
  endif()
endforeach()
