// Named points on the library's lifetime paths where a test build can stop a thread, so that
// races too narrow to occur by chance can be played out in a chosen order. The shipped library
// is built without ORVIX_TEST_POINTS, and then every point compiles to nothing.
#ifndef ORVIX_SRC_TEST_POINTS_H_
#define ORVIX_SRC_TEST_POINTS_H_

#if defined(ORVIX_TEST_POINTS)

#  include <atomic>

namespace orvix::testpoints {

enum class Point {
  GateLookedOpen,      // a call saw the gate open, and has not counted itself in yet
  GateSlotClaimed,     // a thread's first call holds a slot, and has not yet recorded it
  GateCountedIn,       // a call is counted in, and has not yet looked at the exit bit again
  GatePassed,          // a call is through the gate
  GateLeaving,         // a call that passed the gate is about to count itself out
  GateLeft,            // a call has counted itself out
  GateRefused,         // a call found the gate closed
  GateNestedRefused,   // a log call was dropped: an earlier call of its thread is inside
  LevelStored,         // setLogLevel stored the reported level, not yet the threshold
  LevelRead,           // setLogLevel read the reported level back, and is about to apply it
  LevelSawExit,        // setLogLevel saw that the exit began, and is about to shut the threshold
  LevelSet,            // setLogLevel is done
  BackendCalled,       // an admitted log_ is about to call the backend
  ExitGateClosed,      // ~Logger closed the gate and is about to wait
  ExitFencedTheCalls,  // the exit made the calls' barrier (membarrier)
  ExitWaiting,         // ~Logger saw a call inside, and sleeps before it looks again
  ExitCallsLeft,       // ~Logger saw no call inside and will destroy the backend
  ExitGaveUp,          // ~Logger stopped waiting and leaves the backend alive
  BackendDestroyed,    // ~Impl ran
  ForkPrepared,        // the fork's prepare handler is done
  ChildForkEntered,    // the child's handler has begun, its signals not yet blocked
  ChildGateReset,      // the child's handler has cleared the slots of the threads it lacks
  ChildSinkUnlocked,   // the child's handler made such a lock free, and has not yet dropped
                       // that thread's bytes from standard output's buffer
  ChildSinkMended,     // the child's handler freed a sink lock that a thread it lacks held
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
