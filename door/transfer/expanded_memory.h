// Expanded memory access: finds out at start whether an expanded memory manager is loaded and
// offers the manager functions that swap-and-exec needs (allocate, free, save and restore the
// page mapping). Every call goes through the register record and interrupt 67h; the manager's
// status byte (AH) is kept in EmsStatus.
#pragma once

#include <cstdint>

#include "platform/memory/vector_table.h"
#include "platform/registers.h"

namespace door {

// The door's link to the manager. Whoever runs the door owns one and keeps it for the run.
struct ExpandedMemory {
  // The door's link to the host (its own name), then the run data (the system's names).
  // Where the door finds the interrupt vectors and the manager; null: no vectors at all, so no
  // manager.
  platform::VectorTable* vectors = nullptr;
  // True when a manager is loaded; set once by DetectEms.
  bool EmsPresent = false;
  // The status (AH) of the last allocate, free, save-map or restore-map call; 0 = success.
  std::uint8_t EmsStatus = 0;
};

// Looks for the manager: the 8 bytes at offset 10 of the segment that vector 67h points into
// must read "EMMXXXX0", case and all. No manager function is called. Sets EmsPresent, and
// EmsStatus to 0 when a manager is found.
void DetectEms(ExpandedMemory& ems);

// Allocates `pages` pages of 16 KB (function 43h) and returns the handle the manager gave in
// DX. The handle means nothing unless EmsStatus is 0 afterwards.
std::uint16_t EmsAllocate(ExpandedMemory& ems, std::uint16_t pages);
// Frees the handle's pages (function 45h).
void EmsFree(ExpandedMemory& ems, std::uint16_t handle);
// Keeps the page frame's mapping for the handle (function 47h).
void EmsSaveMap(ExpandedMemory& ems, std::uint16_t handle);
// Puts the mapping kept for the handle back (function 48h).
void EmsRestoreMap(ExpandedMemory& ems, std::uint16_t handle);

// One manager call through interrupt 67h: the record goes in and comes back with the answer.
// Without vectors the record stays as it was.
void CallEms(ExpandedMemory& ems, platform::Registers& regs);

}  // namespace door
