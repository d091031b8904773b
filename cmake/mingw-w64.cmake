# What the MinGW-w64 toolchain files share; they set ORVIX_MINGW_TRIPLET, CMAKE_SYSTEM_PROCESSOR
# and ORVIX_MINGW_WINE (the Wine loaders that run their programs) and include this file.
# The -posix compilers use the winpthreads thread model, which std::thread and std::mutex need
# (the -win32 ones have neither in GCC 12).
if(NOT ORVIX_MINGW_TRIPLET)
  message(FATAL_ERROR "Use cmake/mingw-w64-x86_64.cmake or cmake/mingw-w64-i686.cmake as the "
    "toolchain file")
endif()
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ORVIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVIX_MINGW_TRIPLET}-windres)

# Search headers, libraries and CMake packages only in the MinGW sysroot, so that nothing built
# for Linux (spdlog, GoogleTest) is picked up by mistake. Programs come from the build machine.
# Further roots can be given with -DCMAKE_FIND_ROOT_PATH=...; the sysroot is added to them.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${ORVIX_MINGW_TRIPLET})
# A prefix given with -DCMAKE_PREFIX_PATH=... (an installed Windows build to build against) is
# searched as given, as on Linux: CMake leaves a search path alone that already lies under a find
# root, and re-roots the others (/usr among them) under the roots, where they hold nothing.
foreach(orvix_prefix IN LISTS CMAKE_PREFIX_PATH)
  if(IS_ABSOLUTE "${orvix_prefix}" AND NOT orvix_prefix MATCHES "^/+$")
    list(APPEND CMAKE_FIND_ROOT_PATH "${orvix_prefix}")
  endif()
endforeach()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc and libstdc++ go into each binary, so a program needs only libwinpthread-1.dll from the
# MinGW runtime beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Lets CTest (and gtest_discover_tests) run the Windows executables under Wine, when it is
# installed. Debian keeps the binary off PATH.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(ORVIX_WINE NAMES ${ORVIX_MINGW_WINE} PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(ORVIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVIX_WINE})
  endif()
endif()
