/*
 * Writes one info line; whom fills a printf-style %s, so it must be a NUL-terminated string.
 */
#include "greeter.h"

#include <orvix/Logger.h>

void greet(const char* whom) { ORVIX_INFO("greeter %s", whom); }
