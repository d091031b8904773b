# ORVIX_SANITIZE instruments everything this project builds (library, tests, examples) with
#   address: AddressSanitizer and UndefinedBehaviorSanitizer, the first report ends the process
#   thread:  ThreadSanitizer
# Directory-wide on purpose: a sanitizer only works when every translation unit of the process
# that it watches is built with it.
set(ORVIX_SANITIZE "" CACHE STRING "Sanitizer to build with: address, thread or empty")
set_property(CACHE ORVIX_SANITIZE PROPERTY STRINGS "" address thread)

if(ORVIX_SANITIZE STREQUAL "address")
  set(ORVIX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(ORVIX_SANITIZE STREQUAL "thread")
  set(ORVIX_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT ORVIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVIX_SANITIZE must be address, thread or empty, not '${ORVIX_SANITIZE}'")
endif()

if(ORVIX_SANITIZE_FLAGS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "ORVIX_SANITIZE needs GCC or Clang")
  endif()
  add_compile_options(${ORVIX_SANITIZE_FLAGS} -fno-omit-frame-pointer)
  add_link_options(${ORVIX_SANITIZE_FLAGS})
endif()
