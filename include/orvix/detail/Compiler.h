// The compiler and language facts that both orvix/Logger.h and the statements' machinery under
// orvix/detail/ depend on: the module-local visibility, the out-of-line marker, the language
// standard (as MSVC reports it too) and token pasting. Not for direct use.
#ifndef ORVIX_DETAIL_COMPILER_H_
#define ORVIX_DETAIL_COMPILER_H_

// Keeps what this header defines to the module that uses it. With default visibility each module
// would export its copy, and a module loaded later binds to the copy of one loaded with
// RTLD_GLOBAL, which then stays mapped for as long as the later one is; GCC would also make a
// template's static data a unique symbol, which glibc never unloads.
#if defined(__GNUC__) && !defined(_WIN32) && !defined(__CYGWIN__)
#  define ORVIX_MODULE_LOCAL __attribute__((visibility("hidden")))
#else
#  define ORVIX_MODULE_LOCAL
#endif

#if defined(__GNUC__)
#  define ORVIX_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#  define ORVIX_NOINLINE __declspec(noinline)
#else
#  define ORVIX_NOINLINE
#endif

#if defined(_MSVC_LANG)
#  define ORVIX_LANGUAGE_ _MSVC_LANG
#else
#  define ORVIX_LANGUAGE_ __cplusplus
#endif

#define ORVIX_PASTE_(a, b) a##b
#define ORVIX_EXPAND_PASTE_(a, b) ORVIX_PASTE_(a, b)

#endif  // ORVIX_DETAIL_COMPILER_H_
