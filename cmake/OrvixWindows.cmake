# Windows specifics of the build.

# Windows finds a program's DLLs beside it, so the library, the tests and the demo share one
# output directory. Left alone when the including project chose its own.
if(ORVIX_TOP_LEVEL AND NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

# With MinGW the library needs libwinpthread-1.dll at run time (libgcc and libstdc++ are linked
# in statically by the toolchain file). It goes beside the built programs and into the install.
if(MINGW)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
    OUTPUT_VARIABLE ORVIX_WINPTHREAD_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${ORVIX_WINPTHREAD_DLL}" AND EXISTS "${ORVIX_WINPTHREAD_DLL}")
    get_filename_component(ORVIX_WINPTHREAD_DLL "${ORVIX_WINPTHREAD_DLL}" REALPATH)
    set(ORVIX_MINGW_RUNTIME_DLLS "${ORVIX_WINPTHREAD_DLL}")
  else()
    message(WARNING "libwinpthread-1.dll not found; programs will need it on their PATH")
    set(ORVIX_MINGW_RUNTIME_DLLS "")
  endif()
  if(CMAKE_RUNTIME_OUTPUT_DIRECTORY AND ORVIX_MINGW_RUNTIME_DLLS)
    file(COPY ${ORVIX_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
endif()
