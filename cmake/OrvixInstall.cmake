# Install rules: header, library, CMake package (targets under OrvixBase::) and pkg-config file.
include(CMakePackageConfigHelpers)

set(ORVIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OrvixBase)

install(TARGETS OrvixBase EXPORT OrvixBaseTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/orvix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT OrvixBaseTargets
  NAMESPACE OrvixBase::
  FILE OrvixBaseTargets.cmake
  DESTINATION ${ORVIX_CMAKE_DIR})

configure_package_config_file(cmake/OrvixBaseConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OrvixBaseConfig.cmake
  INSTALL_DESTINATION ${ORVIX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OrvixBaseConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/OrvixBaseConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OrvixBaseConfigVersion.cmake
  DESTINATION ${ORVIX_CMAKE_DIR})

# orvixbase.pc is written when the install runs: cmake/OrvixPkgConfig.cmake says how.
option(ORVIX_PKGCONFIG_RELOCATABLE
  "orvixbase.pc finds the prefix from its own place (off: names the install prefix)" ON)
install(CODE "
  set(ORVIX_PC_TEMPLATE [[${CMAKE_CURRENT_SOURCE_DIR}/cmake/orvixbase.pc.in]])
  set(ORVIX_PC_WORK_DIR [[${CMAKE_CURRENT_BINARY_DIR}/pkgconfig]])
  set(ORVIX_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(ORVIX_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(ORVIX_PC_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  set(ORVIX_PC_VERSION [[${PROJECT_VERSION}]])
  set(ORVIX_PC_RELOCATABLE [[${ORVIX_PKGCONFIG_RELOCATABLE}]])
  include([[${CMAKE_CURRENT_SOURCE_DIR}/cmake/OrvixPkgConfig.cmake]])")

# The MinGW runtime that OrvixBase.dll needs, so that bin/ of the install runs as it is.
if(ORVIX_MINGW_RUNTIME_DLLS)
  install(FILES ${ORVIX_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The Windows zip: `cpack` in a cross-build's directory makes OrvixBase-<version>-win64.zip,
# holding what the install holds (bin/, lib/, include/) and the licence, with no top directory.
if(WIN32)
  install(FILES LICENSE DESTINATION .)
  if(ORVIX_TOP_LEVEL)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME OrvixBase)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(CPACK_PACKAGE_FILE_NAME OrvixBase-${PROJECT_VERSION}-win64)
    else()
      set(CPACK_PACKAGE_FILE_NAME OrvixBase-${PROJECT_VERSION}-win32)
    endif()
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    # Without the debug information, which makes most of a RelWithDebInfo DLL's size.
    set(CPACK_STRIP_FILES ON)
    include(CPack)
  endif()
endif()
