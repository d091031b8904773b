// Statements from a translation unit built with a compile-time floor (statement_floor.cpp).
#ifndef ORVIX_TESTS_STATEMENT_FLOOR_H_
#define ORVIX_TESTS_STATEMENT_FLOOR_H_

#include <orvix/Logger.h>

namespace orvix::test {

// The floor that statement_floor.cpp is compiled with.
inline constexpr int kTestFloor = 3;

// Runs one statement of every kind, each with an argument that counts its evaluations in
// `evaluations`. `level` is the level of the ORVIX_LOG and rate-limited statements among them,
// given at run time. Returns how many of the statements lie at or above the floor for `level`
// (each of those evaluates its argument once when the threshold admits it, the others never).
int runStatementsUnderFloor(LogLevelType level, int& evaluations);

}  // namespace orvix::test

#endif  // ORVIX_TESTS_STATEMENT_FLOOR_H_
