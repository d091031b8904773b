# GoogleTest for the tests where no GoogleTest package is found for the target, as in the MinGW
# cross-build: compiled from Debian's sources (package libgtest-dev) with the project's compiler.
find_package(GTest CONFIG QUIET)
if(NOT GTest_FOUND)
  set(ORVIX_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the tests")
  if(NOT EXISTS "${ORVIX_GTEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest package and no sources in ORVIX_GTEST_SOURCE_DIR "
      "(${ORVIX_GTEST_SOURCE_DIR}); install libgtest-dev, point it elsewhere, or configure with "
      "-DORVIX_BUILD_TESTS=OFF")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # A static library, as packaged; with MSVC on the same (DLL) C runtime as the tests.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${ORVIX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
