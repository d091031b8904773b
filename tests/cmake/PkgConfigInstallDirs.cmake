# Builds the library once, then for each case installs it with absolute or relative
# CMAKE_INSTALL_LIBDIR / CMAKE_INSTALL_INCLUDEDIR into an empty prefix, and checks that
# orvixbase.pc names the directories the files went to, and that a program built with its flags
# (and one built with the CMake package) runs.
#   cmake -DSOURCE_DIR=<OrvixBase> -DWORK_DIR=<dir> -DCXX=<compiler> -DGENERATOR=<generator>
#         -DPKG_CONFIG=<pkg-config> -P PkgConfigInstallDirs.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Run.cmake)

# Runs `program` and fails unless it writes the consumer's two lines.
function(check_consumer program)
  run(${program})
  if(NOT out MATCHES "\\[info\\] consumer ok\n.*\\[debug\\] \\[main.cpp\\]:\\[7\\]:consumer debug\n?$")
    message(FATAL_ERROR "unexpected output of ${program}:\n${out}")
  endif()
endfunction()

set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
# CMake refuses an absolute include directory inside the source tree, where the build may be:
# the installs go to a fresh directory under TMPDIR (left there for a look when a case fails).
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 8 tag)
set(cases_dir ${tmp}/orvix-install-dirs-${tag})
set(library_options -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
  -DORVIX_BUILD_TESTS=OFF -DORVIX_BUILD_EXAMPLES=OFF -DORVIX_INSTALL=ON)

# name | CMAKE_INSTALL_LIBDIR | CMAKE_INSTALL_INCLUDEDIR | ORVIX_PKGCONFIG_RELOCATABLE, where @
# stands for the case's directory and the prefix is @/prefix.
set(cases
  "absolute_libdir|@/elsewhere/lib64|include|ON"
  "absolute_includedir|lib|@/elsewhere/headers|ON"
  "both_absolute|@/elsewhere/lib64|@/elsewhere/headers|ON"
  "both_relative|lib/x86_64-linux-gnu|include|ON"
  "named_prefix|lib/x86_64-linux-gnu|include|OFF")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  set(dir ${cases_dir}/${name})
  set(prefix ${dir}/prefix)
  list(GET fields 1 libdir)
  list(GET fields 2 includedir)
  list(GET fields 3 relocatable)
  string(REPLACE "@" "${dir}" libdir "${libdir}")
  string(REPLACE "@" "${dir}" includedir "${includedir}")
  set(expected_libdir ${libdir})
  if(NOT IS_ABSOLUTE "${libdir}")
    set(expected_libdir ${prefix}/${libdir})
  endif()
  set(expected_prefix ${prefix})
  set(expected_includedir ${includedir})
  if(NOT IS_ABSOLUTE "${includedir}")
    set(expected_includedir ${prefix}/${includedir})
  endif()

  # Only the install directories change from case to case: the library is built once.
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} ${library_options}
    -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=${libdir}
    -DCMAKE_INSTALL_INCLUDEDIR=${includedir} -DORVIX_PKGCONFIG_RELOCATABLE=${relocatable})
  run(${CMAKE_COMMAND} --build ${build})
  run(${CMAKE_COMMAND} --install ${build})
  if(NOT EXISTS ${expected_libdir}/pkgconfig/orvixbase.pc)
    message(FATAL_ERROR "${name}: no orvixbase.pc in ${expected_libdir}/pkgconfig")
  endif()

  set(ENV{PKG_CONFIG_PATH} ${expected_libdir}/pkgconfig)
  # Relocatable where it can be: the prefix is found from the file's place, else named.
  file(READ ${expected_libdir}/pkgconfig/orvixbase.pc text)
  set(found_from_place OFF)
  if(text MATCHES "prefix=\\\${pcfiledir}/")
    set(found_from_place ON)
  endif()
  set(expect_found_from_place OFF)
  if(relocatable AND NOT IS_ABSOLUTE "${libdir}")
    set(expect_found_from_place ON)
  endif()
  if(NOT found_from_place STREQUAL expect_found_from_place)
    message(FATAL_ERROR "${name}: prefix found from the file's place: ${found_from_place}, "
      "expected ${expect_found_from_place}:\n${text}")
  endif()
  foreach(variable prefix libdir includedir)
    run(${PKG_CONFIG} --variable=${variable} orvixbase)
    string(STRIP "${out}" out)
    file(REAL_PATH "${out}" said)
    file(REAL_PATH "${expected_${variable}}" want)
    if(NOT said STREQUAL want)
      message(FATAL_ERROR "${name}: orvixbase.pc says ${variable} is ${out}, the files are in "
        "${expected_${variable}}")
    endif()
  endforeach()
  # The directories are those of a case, never the system's: pkg-config prints them all.
  run(${PKG_CONFIG} --cflags --libs orvixbase)
  string(STRIP "${out}" out)
  separate_arguments(flags UNIX_COMMAND "${out}")
  run(${CXX} -std=c++11 ${SOURCE_DIR}/tests/consumers/main.cpp ${flags}
    -Wl,-rpath,${expected_libdir} -o ${dir}/pkg_config_consumer)
  check_consumer(${dir}/pkg_config_consumer)

  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumers/find_package -B ${dir}/find_package
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
    -DOrvixBase_DIR=${expected_libdir}/cmake/OrvixBase)
  run(${CMAKE_COMMAND} --build ${dir}/find_package)
  check_consumer(${dir}/find_package/consumer)
  message(STATUS "${name}: libdir ${expected_libdir}, includedir ${expected_includedir}")
endforeach()
file(REMOVE_RECURSE ${cases_dir})
