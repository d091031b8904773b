// printf's formatting for the statements, which hand the library their arguments typed
// (detail::Argument) instead of in a variable-argument list.
#ifndef ORVIX_SRC_TYPED_FORMAT_H_
#define ORVIX_SRC_TYPED_FORMAT_H_

#include <cstddef>

#include "orvix/Logger.h"

namespace orvix {

// Formats `format` with the `count` arguments at `arguments` into the `size` bytes at `buffer`,
// as vsnprintf(buffer, size, format, list) does with the same arguments in a list: the same
// bytes, cut at size - 1 and always terminated, and the same result (the length of the whole
// output, or -1 where vsnprintf fails). `size` is at least 1.
//
// Each conversion is formatted by fmt where fmt gives printf's bytes for it (on glibc, with a
// decimal point of '.' for the floating-point ones), and otherwise by the C library's own
// snprintf of that conversion alone: long double, %a, wide characters and strings, a string
// with a width and bytes beyond ASCII, and the few flag combinations and precisions whose
// output the two spell differently. Conversions are those of the statements' format check: no positional
// arguments, no %n. A conversion that finds no argument left, or that is not one, is copied as
// it stands. Thread-safe; allocates nothing.
int formatTyped(char* buffer, std::size_t size, const char* format,
                const detail::Argument* arguments, std::size_t count) noexcept;

}  // namespace orvix

#endif  // ORVIX_SRC_TYPED_FORMAT_H_
