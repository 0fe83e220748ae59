/*
 * Keeps a set of names in an open-addressing hash table whose slots hold offsets into one string
 * of length-prefixed names. Add appends to that string and fills a slot, Remove just marks the
 * slot, and Find walks the probe sequence that names differing only in case share. When the table
 * gets crowded or the string holds too much dead text, Rebuild copies the live names into fresh
 * storage. That moves the names, so views into the old string end there.
 */
#include "platform/files/internal/folded_names.h"

#include <algorithm>
#include <cstring>

#include "platform/text/ascii.h"

namespace platform {
namespace {

constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMinCapacity = 16;

// The table is kept at most three quarters full; Rebuild sizes it for `names` at two thirds.
bool Crowded(std::size_t used, std::size_t capacity) {
  // With 16 slots, 12 used ones pass (48 against 48) and 13 are too many.
  return used * 4 > capacity * 3;
}
std::size_t RoomFor(std::size_t names) {
  return std::max(kMinCapacity, names * 3 / 2 + 1);
}

}  // namespace

std::string_view FoldedNames::NameAt(std::uint32_t slot_value) const {
  const std::size_t at = slot_value - kFirstEntry;
  // The length byte is read as unsigned; where char is signed, a length of 200 would otherwise
  // come out negative.
  const auto length = static_cast<std::uint8_t>(store_[at]);
  return std::string_view(store_).substr(at + 1, length);
}

// Names equal but for case hash alike, so they share one probe sequence: every byte is hashed
// with bit 5 cleared (which is what tells a lower-case ASCII letter from its capital; other
// bytes that differ only there merely share a sequence). Eight bytes at a time.
std::size_t FoldedNames::Start(std::string_view name) const {
  std::uint64_t hash = name.size();
  for (std::size_t at = 0; at < name.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
    hash = (hash ^ (word & 0xDFDFDFDFDFDFDFDFull)) * 0x9E3779B97F4A7C15ull;
    // Brings high bits down, since the mask below keeps low bits alone. The mask works as a modulo
    // because Rebuild makes the table a power of two.
    hash ^= hash >> 29;
  }
  return static_cast<std::size_t>(hash) & (slots_.size() - 1);
}

void FoldedNames::Add(std::string_view host_name) {
  if (host_name.empty() || host_name.size() > kMaxName) return;
  // Removed slots count too, because probes must pass over them. The limit leaves empty slots in
  // the table, and the endless probe loops here rely on meeting one. The 13th name in 16 slots
  // asks for RoomFor(26) = 40 and gets 64.
  if (slots_.empty() || Crowded(live_ + removed_ + 1, slots_.size())) {
    Rebuild(RoomFor((live_ + 1) * 2));
  }
  std::size_t free_slot = slots_.size();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Start(host_name);; i = (i + 1) & mask) {
    const std::uint32_t value = slots_[i];
    if (value == kEmpty) {
      if (free_slot == slots_.size()) free_slot = i;
      break;
    }
    if (value == kRemoved) {
      // The first reusable slot is noted, but the walk goes on to an empty slot: the same name may
      // still sit further along.
      if (free_slot == slots_.size()) free_slot = i;
      continue;
    }
    if (NameAt(value) == host_name) return;
  }
  if (slots_[free_slot] == kRemoved) --removed_;
  slots_[free_slot] = static_cast<std::uint32_t>(store_.size()) + kFirstEntry;
  store_ += static_cast<char>(host_name.size());
  store_ += host_name;
  ++live_;
}

void FoldedNames::Remove(std::string_view host_name) {
  if (slots_.empty() || host_name.empty() || host_name.size() > kMaxName) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Start(host_name);; i = (i + 1) & mask) {
    const std::uint32_t value = slots_[i];
    if (value == kEmpty) return;
    if (value == kRemoved || NameAt(value) != host_name) continue;
    // Setting kEmpty here would cut the probe sequence and hide names placed beyond this slot.
    slots_[i] = kRemoved;
    --live_;
    ++removed_;
    dead_bytes_ += host_name.size() + 1;
    // Space of removed names comes back once it outweighs what is still in use.
    if (dead_bytes_ > 4096 && dead_bytes_ > store_.size() / 2) {
      Rebuild(RoomFor(live_));
    }
    return;
  }
}

std::optional<std::string_view> FoldedNames::Find(std::string_view name) const {
  if (slots_.empty() || name.empty() || name.size() > kMaxName) return std::nullopt;
  std::optional<std::string_view> best;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Start(name);; i = (i + 1) & mask) {
    const std::uint32_t value = slots_[i];
    if (value == kEmpty) break;
    if (value == kRemoved) continue;
    const std::string_view candidate = NameAt(value);
    if (candidate == name) return candidate;
    // A variant in other case is just a candidate; an exact match or a smaller variant may follow,
    // so the walk runs to the first empty slot.
    if (EqualsIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

void FoldedNames::Reserve(std::size_t count, std::size_t bytes) {
  // Add keeps live and removed slots within three quarters, so a filled table found crowded here
  // holds fewer than `count` names, and they fit the rebuilt one.
  if (slots_.empty() || Crowded(count + removed_, slots_.size())) Rebuild(RoomFor(count));
  store_.reserve(store_.size() + bytes + count);  // each name has a length byte too
}

void FoldedNames::Clear() {
  store_.clear();
  store_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  live_ = removed_ = dead_bytes_ = 0;
}

void FoldedNames::Rebuild(std::size_t capacity) {
  std::size_t size = kMinCapacity;
  while (size < capacity) size *= 2;
  std::vector<std::uint32_t> old_slots(size, kEmpty);
  // The new slots must be in place before the loop, because Start masks with the size of slots_.
  old_slots.swap(slots_);
  std::string old_store;
  old_store.swap(store_);
  store_.reserve(old_store.size() - dead_bytes_);
  live_ = removed_ = dead_bytes_ = 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::uint32_t value : old_slots) {
    // Skips empty and removed slots alike. The names left are distinct, so each can take the first
    // empty slot without being compared.
    if (value < kFirstEntry) continue;
    const std::size_t at = value - kFirstEntry;
    const auto length = static_cast<std::uint8_t>(old_store[at]);
    const std::string_view name = std::string_view(old_store).substr(at + 1, length);
    std::size_t i = Start(name);
    while (slots_[i] != kEmpty) i = (i + 1) & mask;
    slots_[i] = static_cast<std::uint32_t>(store_.size()) + kFirstEntry;
    store_ += static_cast<char>(length);
    store_ += name;
    ++live_;
  }
}

}  // namespace platform
