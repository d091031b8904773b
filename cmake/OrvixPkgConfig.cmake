# Writes and installs orvixbase.pc at install time, when the prefix is known (`cmake --install
# --prefix` and CPack choose it only then). Run by the install rules with ORVIX_PC_TEMPLATE,
# ORVIX_PC_WORK_DIR, ORVIX_PC_LIBDIR, ORVIX_PC_INCLUDEDIR, ORVIX_PC_DESCRIPTION,
# ORVIX_PC_VERSION and ORVIX_PC_RELOCATABLE set.
if(IS_ABSOLUTE "${ORVIX_PC_LIBDIR}")
  # The file then lies outside the prefix, and its place says nothing of where the prefix is.
  set(ORVIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ORVIX_PC_LIBDIR_VALUE "${ORVIX_PC_LIBDIR}")
  set(orvix_pc_destination "${ORVIX_PC_LIBDIR}/pkgconfig")
elseif(NOT ORVIX_PC_RELOCATABLE)
  # As a distribution's own files are: pkg-config then recognises /usr/include and the system
  # library directory, and leaves them out of the flags.
  set(ORVIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(ORVIX_PC_LIBDIR_VALUE "\${prefix}/${ORVIX_PC_LIBDIR}")
  set(orvix_pc_destination "${CMAKE_INSTALL_PREFIX}/${ORVIX_PC_LIBDIR}/pkgconfig")
else()
  # Found from the file's own place, so that an installed tree can be moved.
  file(RELATIVE_PATH orvix_pc_up "/prefix/${ORVIX_PC_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" orvix_pc_up "${orvix_pc_up}")
  set(ORVIX_PC_PREFIX "\${pcfiledir}/${orvix_pc_up}")
  set(ORVIX_PC_LIBDIR_VALUE "\${prefix}/${ORVIX_PC_LIBDIR}")
  set(orvix_pc_destination "${CMAKE_INSTALL_PREFIX}/${ORVIX_PC_LIBDIR}/pkgconfig")
endif()
if(IS_ABSOLUTE "${ORVIX_PC_INCLUDEDIR}")
  set(ORVIX_PC_INCLUDEDIR_VALUE "${ORVIX_PC_INCLUDEDIR}")
else()
  set(ORVIX_PC_INCLUDEDIR_VALUE "\${prefix}/${ORVIX_PC_INCLUDEDIR}")
endif()

# One file per destination, so that two installs of one build into different prefixes that run
# at the same time cannot write each other's.
string(MD5 orvix_pc_key "$ENV{DESTDIR}${orvix_pc_destination}")
set(orvix_pc_file "${ORVIX_PC_WORK_DIR}/${orvix_pc_key}/orvixbase.pc")
configure_file("${ORVIX_PC_TEMPLATE}" "${orvix_pc_file}" @ONLY)
# file(INSTALL) adds DESTDIR and records the file in the install manifest, as install(FILES) does.
file(INSTALL DESTINATION "${orvix_pc_destination}" TYPE FILE FILES "${orvix_pc_file}")
