// The statements removed at compile time, in a translation unit of their own: the floor is set
// before the header is included, as a consumer sets it.
#define ORVIX_ACTIVE_LEVEL 2
#include "message.h"
#include "orvix/Logger.h"

namespace orvix::bench {

void compiledOutLoop(long calls) {
  for (long i = 0; i < calls; ++i) {
    ORVIX_TRACE(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
    ORVIX_DEBUG(ORVIX_BENCH_FORMAT, kRequest, kMicros, kPeer);
    __asm__ __volatile__("");
  }
}

}  // namespace orvix::bench
