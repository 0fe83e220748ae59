#include "platform/memory/vector_table.h"

#include <utility>

namespace platform {
namespace {

std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return static_cast<std::uint32_t>(segment) * 16U + offset;
}

}  // namespace

FarPointer VectorTable::GetVector(std::uint8_t number) const {
  const auto it = vectors_.find(number);
  return it == vectors_.end() ? FarPointer{} : it->second.entry;
}

void VectorTable::SetVector(std::uint8_t number, FarPointer entry,
                            std::shared_ptr<InterruptHandler> handler) {
  vectors_[number] = Vector{entry, std::move(handler)};
}

void VectorTable::Interrupt(std::uint8_t number, Registers& regs) {
  const auto it = vectors_.find(number);
  if (it == vectors_.end() || !it->second.handler) return;
  // Hold the handler for the length of the call, in case it replaces its own vector.
  const std::shared_ptr<InterruptHandler> handler = it->second.handler;
  handler->Call(regs);
}

void VectorTable::MapSegment(std::uint16_t segment, std::span<std::uint8_t> memory) {
  memory_[Linear(segment, 0)] = memory;
}

std::span<std::uint8_t> VectorTable::Memory(std::uint16_t segment, std::uint16_t offset) const {
  const std::uint32_t address = Linear(segment, offset);
  // The mapping that starts at or below the address, if the address falls inside it.
  auto it = memory_.upper_bound(address);
  if (it == memory_.begin()) return {};
  --it;
  const std::uint32_t skip = address - it->first;
  if (skip >= it->second.size()) return {};
  return it->second.subspan(skip);
}

}  // namespace platform
