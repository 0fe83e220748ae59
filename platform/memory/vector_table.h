// The corner of the PC's real-mode world that the door reaches through interrupt vectors: the
// vector table (DOS 25h / 35h), the software interrupts that the platform answers with its own
// handlers, and the memory of the segments those handlers bring with them (a driver's device
// header, the expanded memory page frame). Nothing else of the first megabyte exists here: a
// segment where no memory is mapped reads as empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "platform/registers.h"

namespace platform {

// A real-mode address: segment and offset.
struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

// Answers a software interrupt: reads its function from the register record and writes its
// answer back into it.
class InterruptHandler {
 public:
  virtual ~InterruptHandler() = default;
  virtual void Call(Registers& regs) = 0;
};

class VectorTable {
 public:
  // DOS 35h: where vector `number` points (ES:BX); 0000:0000 for a vector nobody has set.
  FarPointer GetVector(std::uint8_t number) const;
  // DOS 25h: points vector `number` at `entry`; `handler` answers the interrupts issued through
  // it from now on (null: the vector points somewhere that answers nothing). The table keeps
  // the handler alive, and with it any memory the handler has mapped here.
  void SetVector(std::uint8_t number, FarPointer entry,
                 std::shared_ptr<InterruptHandler> handler = nullptr);

  // A software interrupt: the handler behind vector `number` gets the record. Without a
  // handler the record stays as it was.
  void Interrupt(std::uint8_t number, Registers& regs);

  // Makes `memory` appear from segment:0000 on (at most 64 KB are reachable from that segment;
  // later segments reach the rest). The memory must outlive its mapping here; a new mapping of
  // the same segment replaces the old one.
  void MapSegment(std::uint16_t segment, std::span<std::uint8_t> memory);
  // The bytes from segment:offset to the end of the memory mapped around that address; empty
  // where nothing is mapped.
  std::span<std::uint8_t> Memory(std::uint16_t segment, std::uint16_t offset = 0) const;

 private:
  struct Vector {
    FarPointer entry;
    std::shared_ptr<InterruptHandler> handler;
  };
  std::map<std::uint8_t, Vector> vectors_;
  // Mapped memory by its linear start address (segment * 16).
  std::map<std::uint32_t, std::span<std::uint8_t>> memory_;
};

}  // namespace platform
