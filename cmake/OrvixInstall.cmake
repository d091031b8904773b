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

# The .pc file finds its prefix from its own place, so that an installed tree can be moved
# (and `cmake --install --prefix` works).
file(RELATIVE_PATH ORVIX_PC_TO_PREFIX
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ORVIX_PC_TO_PREFIX "${ORVIX_PC_TO_PREFIX}")
configure_file(cmake/orvixbase.pc.in ${CMAKE_CURRENT_BINARY_DIR}/orvixbase.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/orvixbase.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The MinGW runtime that OrvixBase.dll needs, so that bin/ of the install runs as it is.
if(ORVIX_MINGW_RUNTIME_DLLS)
  install(FILES ${ORVIX_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
