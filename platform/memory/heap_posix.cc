#include <malloc.h>

#include "platform/memory/heap.h"

namespace platform {

namespace {
// Freed memory at the top of the heap beyond this goes back to the host (glibc's default is
// 128 KiB, one of the door's read buffers).
constexpr int kKeptFreeBytes = 1 << 20;
}  // namespace

void KeepFreedHeap() {
#ifdef M_TRIM_THRESHOLD
  mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
}

}  // namespace platform
