# Fails unless the export table of DLL (read with OBJDUMP -p) holds the orvix API and nothing
# else: spdlog and fmt are compiled into the library and must stay private to it.
#   cmake -D OBJDUMP=x86_64-w64-mingw32-objdump -D DLL=OrvixBase.dll -P check_exports.cmake
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${status})")
endif()

# The names follow the "[Ordinal/Name Pointer] Table" heading, one "[   n] name" per line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${DLL} has no export name table")
endif()
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exports "${name}")
endforeach()

# size_t in a mangled name: unsigned long long (y) in a 64-bit DLL, unsigned int (j) in a 32-bit
# one, which objdump calls pei-i386.
if(dump MATCHES "file format pei-i386")
  set(size_t j)
else()
  set(size_t y)
endif()

# Every member of orvix::Logger that the DLL defines, the threshold that the statement macros
# read inline (imported data), and nothing else: not the private backend Logger::Impl either.
# The C2/D2 names are the base-object variants GCC emits beside C1/D1.
set(required
  _ZN5orvix6Logger8InstanceEv
  _ZN5orvix6Logger10threshold_E
  _ZN5orvix6Logger11getLogLevelEv
  _ZN5orvix6Logger11setLogLevelENS_12LogLevelTypeE
  _ZN5orvix6Logger4log_ENS_12LogLevelTypeEPKciS3_z
  _ZN5orvix6Logger11logCounted_ENS_12LogLevelTypeEPKciS3_z
  _ZN5orvix6Logger12logAdmitted_ENS_12LogLevelTypeEPKciS3_z
  _ZN5orvix6Logger16logCountedTyped_ENS_12LogLevelTypeEPKciS3_PKNS_6detail8ArgumentE${size_t}
  _ZN5orvix6Logger17logAdmittedTyped_ENS_12LogLevelTypeEPKciS3_PKNS_6detail8ArgumentE${size_t}
  _ZN5orvix6LoggerC1Ev
  _ZN5orvix6LoggerD1Ev)
set(allowed ${required} _ZN5orvix6LoggerC2Ev _ZN5orvix6LoggerD2Ev)
set(problems "")
foreach(name IN LISTS required)
  if(NOT name IN_LIST exports)
    string(APPEND problems "\n  missing: ${name}")
  endif()
endforeach()
foreach(name IN LISTS exports)
  if(NOT name IN_LIST allowed)
    string(APPEND problems "\n  not the API: ${name}")
  endif()
endforeach()

list(LENGTH exports count)
if(problems)
  message(FATAL_ERROR "${DLL} exports ${count} names:${problems}")
endif()
message(STATUS "${DLL} exports the ${count} names of orvix::Logger's API")
