# The warnings the project's own code is held to with GCC and Clang (the compile tests use them
# too).
set(ORVIX_GNU_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)

# Warning flags for the project's own targets. ORVIX_WERROR turns them into errors; it is off for
# users and on in CI.
function(orvix_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE ${ORVIX_GNU_WARNINGS})
    if(ORVIX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(ORVIX_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  endif()
endfunction()
