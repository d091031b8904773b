// Named points on the library's lifetime paths where a test build can stop a thread, so that
// races too narrow to occur by chance can be played out in a chosen order. The shipped library
// is built without ORVIX_TEST_POINTS, and then every point compiles to nothing.
#ifndef ORVIX_SRC_TEST_POINTS_H_
#define ORVIX_SRC_TEST_POINTS_H_

#if defined(ORVIX_TEST_POINTS)

#  include <atomic>

namespace orvix::testpoints {

enum class Point {
  GateOpenAtFirstLook,  // a call saw the gate open, and has not counted itself in yet
  GateCountedIn,        // a call has counted itself in, and not yet looked at the gate again
  GatePassed,           // a call is through the gate
  GateLeaving,          // a call that passed the gate is about to count itself out
  GateRefused,          // a call found the gate closed
  GateWaitsForFork,     // a call found the gate closed by another thread's fork, and waits
  LevelStored,          // setLogLevel stored the reported level, not yet the threshold
  LevelSet,             // setLogLevel is done
  BackendCalled,        // an admitted log_ is about to call the backend
  ExitGateClosed,       // ~Logger closed the gate and is about to wait
  ExitCallsLeft,        // ~Logger saw no call inside and will destroy the backend
  ExitGaveUp,           // ~Logger stopped waiting and leaves the backend alive
  BackendDestroyed,     // ~Impl ran
  ForkGateClosed,       // the fork's prepare handler closed the gate, and is about to wait
  ForkCallsLeft,        // the fork's prepare handler saw the other threads' calls leave
  ForkGaveUp,           // the fork's prepare handler stopped waiting for a call still inside
  ForkGateOpening,      // the parent's handler is about to open the gate after the fork
};

// Called at every point, on the thread that reaches it, while a hook is set.
using Hook = void (*)(Point);
extern std::atomic<Hook> hook;

inline void reach(Point point) {
  if (const Hook h = hook.load()) h(point);
}

}  // namespace orvix::testpoints

#  define ORVIX_TEST_POINT(name) ::orvix::testpoints::reach(::orvix::testpoints::Point::name)
#else
#  define ORVIX_TEST_POINT(name) static_cast<void>(0)
#endif

#endif  // ORVIX_SRC_TEST_POINTS_H_
