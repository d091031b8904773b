// Statements from translation units built with a compile-time floor: statement_floor.cpp,
// compiled once for each floor from 0 to 6.
#ifndef ORVIX_TESTS_STATEMENT_FLOOR_H_
#define ORVIX_TESTS_STATEMENT_FLOOR_H_

#include <orvix/Logger.h>

namespace orvix::test {

// Runs, as built with ORVIX_ACTIVE_LEVEL kFloor, one statement of every kind: ORVIX_TRACE to
// ORVIX_CRITICAL, then ORVIX_LOG, ORVIX_LOG_EVERY_N (n 1), ORVIX_LOG_FIRST_N (n 10^6) and
// ORVIX_LOG_EVERY_SEC (period 0) at `level`, which is given at run time. Each writes
// "<trace|debug|info|warn|error|critical|log|every n|first n|every sec> <k>", where evaluating
// its argument made `evaluations` k.
template <int kFloor>
void runStatementsUnderFloor(LogLevelType level, int& evaluations);

template <>
void runStatementsUnderFloor<0>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<1>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<2>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<3>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<4>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<5>(LogLevelType level, int& evaluations);
template <>
void runStatementsUnderFloor<6>(LogLevelType level, int& evaluations);

}  // namespace orvix::test

#endif  // ORVIX_TESTS_STATEMENT_FLOOR_H_
