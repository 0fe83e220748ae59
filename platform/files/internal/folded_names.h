// The names of one host directory, looked up as DOS looks names up: without regard to the case
// of ASCII letters. Kept compact (the names in one block of memory, a table of 4-byte offsets),
// because a file area may hold tens of thousands of files. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FoldedNames {
 public:
  // Adds a host name (at most 255 bytes; longer ones are not kept). Adding a name that is
  // already there changes nothing.
  void Add(std::string_view host_name);
  // Removes a host name; one that is not there changes nothing.
  void Remove(std::string_view host_name);
  // The host name that stands for `name`: `name` itself when it is there, else the byte-wise
  // smallest of the names equal to it but for case. Nothing when no name matches. The view
  // stays valid until the next Add or Remove.
  std::optional<std::string_view> Find(std::string_view name) const;
  // Makes room for `count` names, and `bytes` of their characters, without the table growing in
  // between (room that is never filled costs no memory the host hands out).
  void Reserve(std::size_t count, std::size_t bytes);
  std::size_t size() const { return live_; }
  void Clear();

 private:
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kRemoved = 1;  // a slot whose name was removed
  static constexpr std::uint32_t kFirstEntry = 2;

  std::string_view NameAt(std::uint32_t slot_value) const;
  std::size_t Start(std::string_view name) const;
  void Rebuild(std::size_t capacity);

  std::string store_;                 // each name as a length byte and its bytes
  std::vector<std::uint32_t> slots_;  // kEmpty, kRemoved or kFirstEntry + offset in store_
  std::size_t live_ = 0;              // names in the table
  std::size_t removed_ = 0;           // kRemoved slots
  std::size_t dead_bytes_ = 0;        // bytes of store_ that belong to removed names
};

}  // namespace platform
