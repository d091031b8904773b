# Cross-builds for 32-bit Windows with Debian's MinGW-w64 (package g++-mingw-w64-i686-posix):
#   cmake -S . -B build/windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Its programs run under Wine's 32-bit loader (package wine32:i386), in a prefix made with
# WINEARCH=win32.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ORVIX_MINGW_TRIPLET i686-w64-mingw32)
set(ORVIX_MINGW_WINE wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
