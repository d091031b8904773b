# Builds for 32-bit x86 Linux with Debian's cross compiler (package g++-i686-linux-gnu) against
# Debian's i386 packages, installed beside the native ones through multiarch (libspdlog-dev:i386,
# libfmt-dev:i386, libgtest-dev:i386):
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
# CMAKE_SYSTEM_NAME is left unset on purpose: an x86-64 Linux kernel runs i386 programs, so to
# CMake this is a native build with another compiler, and CTest runs the whole suite, the
# consumer projects included, as on x86-64.
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# find_package and find_library then look in /usr/lib/i386-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
