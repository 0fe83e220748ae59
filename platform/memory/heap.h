// How the door's heap behaves over a run.
#pragma once

namespace platform {

// Keeps memory freed at the top of the heap for the next allocation instead of giving it back
// to the host at once. The door reads its large files one after another through buffers of
// 128 KiB (the request list, then each directory's FILES.BBS); the next buffer then takes the
// pages already in place instead of having every page faulted in again. The peak does not grow.
void KeepFreedHeap();

}  // namespace platform
