/*
 * Reaches the expanded memory manager through the interrupt vectors held in ExpandedMemory.
 * DetectEms recognises it by its device name in memory, and the other functions fill a register
 * record, pass it to CallEms and keep the returned AH in EmsStatus. They do not look at
 * EmsPresent, so callers test that first and EmsStatus after each call.
 */
#include "door/transfer/expanded_memory.h"

#include <algorithm>
#include <span>

#include "platform/memory/ems.h"

namespace door {
namespace {

// A call that answers only with its status byte.
void CallWithHandle(ExpandedMemory& ems, std::uint8_t function, std::uint16_t handle) {
  platform::Registers regs;
  regs.SetAH(function);
  regs.DX = handle;
  CallEms(ems, regs);
  ems.EmsStatus = regs.AH();
}

}  // namespace

void CallEms(ExpandedMemory& ems, platform::Registers& regs) {
  if (ems.vectors != nullptr) ems.vectors->Interrupt(platform::kEmsInterrupt, regs);
}

void DetectEms(ExpandedMemory& ems) {
  ems.EmsPresent = false;
  if (ems.vectors == nullptr) return;
  // DOS 35h gives the vector; the manager's device header lies at the start of its segment.
  const platform::FarPointer vector = ems.vectors->GetVector(platform::kEmsInterrupt);
  // The bytes run from the name's offset to the end of the mapped segment. A segment of 17 bytes
  // leaves 7 from offset 10, so the size is tested before the 8 characters are compared.
  const std::span<const std::uint8_t> name =
      ems.vectors->Memory(vector.segment, platform::kEmsDeviceNameOffset);
  const std::string_view wanted = platform::kEmsDeviceName;
  ems.EmsPresent =
      name.size() >= wanted.size() &&
      std::equal(wanted.begin(), wanted.end(), name.begin(),
                 [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  if (ems.EmsPresent) ems.EmsStatus = 0;
}

std::uint16_t EmsAllocate(ExpandedMemory& ems, std::uint16_t pages) {
  platform::Registers regs;
  regs.SetAH(platform::kEmsAllocatePages);
  regs.BX = pages;
  CallEms(ems, regs);
  // Without vectors AH still holds the function number, 43h, so the call reads as failed.
  ems.EmsStatus = regs.AH();
  return regs.DX;
}

void EmsFree(ExpandedMemory& ems, std::uint16_t handle) {
  CallWithHandle(ems, platform::kEmsFreePages, handle);
}

void EmsSaveMap(ExpandedMemory& ems, std::uint16_t handle) {
  CallWithHandle(ems, platform::kEmsSavePageMap, handle);
}

void EmsRestoreMap(ExpandedMemory& ems, std::uint16_t handle) {
  CallWithHandle(ems, platform::kEmsRestorePageMap, handle);
}

}  // namespace door
