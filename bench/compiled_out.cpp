// The statements removed at compile time, in a translation unit of their own: the floor is set
// before the header is included, as a consumer sets it.
#define ORVIX_ACTIVE_LEVEL 2
#include "orvix/Logger.h"

namespace orvix::bench {

// The same constants as cases.h, which this file does not include: its statement cases would
// then be compiled under another floor than in the other translation units.
namespace {
constexpr char kFormat[] = "request %d took %d us from %s";
constexpr int kRequest = 48213;
constexpr int kMicros = 734;
constexpr char kPeer[] = "10.20.30.40";
}  // namespace

void compiledOutLoop(long calls) {
  for (long i = 0; i < calls; ++i) {
    ORVIX_TRACE(kFormat, kRequest, kMicros, kPeer);
    ORVIX_DEBUG(kFormat, kRequest, kMicros, kPeer);
    __asm__ __volatile__("");
  }
}

}  // namespace orvix::bench
