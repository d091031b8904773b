# spdlog and fmt compiled into OrvixBase from their headers, for targets that have no spdlog
# package of their own (the MinGW cross-build uses Debian's headers). Everything they define then
# lives inside the library and stays private to it: the DLL has its own spdlog registry.
#
# Only the spdlog and fmt directories are put on the include path, never their parent: on Debian
# that is /usr/include, whose glibc headers must not reach a Windows compiler.
set(ORVIX_SPDLOG_INCLUDE_DIR "/usr/include" CACHE PATH
  "Directory holding the spdlog/ and fmt/ header directories used for a header-only build")

foreach(dir spdlog fmt)
  if(NOT EXISTS "${ORVIX_SPDLOG_INCLUDE_DIR}/${dir}")
    message(FATAL_ERROR "No ${dir}/ headers in ORVIX_SPDLOG_INCLUDE_DIR (${ORVIX_SPDLOG_INCLUDE_DIR})")
  endif()
endforeach()

set(ORVIX_SPDLOG_HEADERS "${CMAKE_CURRENT_BINARY_DIR}/spdlog-headers")
file(MAKE_DIRECTORY "${ORVIX_SPDLOG_HEADERS}")
foreach(dir spdlog fmt)
  file(CREATE_LINK "${ORVIX_SPDLOG_INCLUDE_DIR}/${dir}" "${ORVIX_SPDLOG_HEADERS}/${dir}" SYMBOLIC)
endforeach()

add_library(orvix_spdlog_header_only INTERFACE)
target_include_directories(orvix_spdlog_header_only SYSTEM INTERFACE
  $<BUILD_INTERFACE:${ORVIX_SPDLOG_HEADERS}>)
# SPDLOG_FMT_EXTERNAL: Debian's spdlog headers have no bundled fmt.
target_compile_definitions(orvix_spdlog_header_only INTERFACE
  SPDLOG_HEADER_ONLY FMT_HEADER_ONLY SPDLOG_FMT_EXTERNAL)
