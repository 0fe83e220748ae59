// Many names looked for at once in a big text file (FILES.BBS): for each name, the first line in
// which it occurs anywhere, case-sensitively, found in one pass over the file's blocks of lines.
// The cost per byte of the file stays the same for 1 or 1,024 names: a vector pass marks the
// bytes that occur in some name and those that begin one; only a byte that begins a name and
// starts a run of name bytes as long as the shortest name is looked at further, with one probe
// of a small hashed filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace door {

class NameSearch {
 public:
  // `names`: distinct and not empty; their characters must outlive the search.
  explicit NameSearch(std::vector<std::string_view> names);

  // Called once for each name, with the name's index and its first line (as TextReader gives
  // it: without the line end, cut at 255 characters).
  using Found = std::function<void(std::size_t name, std::string_view line)>;

  // Looks through one block of whole lines from platform::TextBlockReader, whose read-ahead bytes
  // must be readable. Blocks are handed over in the order of the file. Gives false once every
  // name has been found: the rest of the file need not be read.
  bool Scan(std::string_view lines, const Found& found);

  // The bytes that occur in some name, as nibble tables: a byte b belongs to the set when
  // low[b & 15] & high[b >> 4] is not 0 (both tables twice, for the two halves of a 256-bit
  // vector). Also those of bytes that occur in no name when more than eight different rows of
  // the byte table are used, which costs only time.
  struct ByteSet {
    alignas(32) std::array<std::uint8_t, 32> low{};
    alignas(32) std::array<std::uint8_t, 32> high{};
  };

 private:
  using MarkFunction = void (*)(const ByteSet& members, const ByteSet& firsts, const char* data,
                                std::size_t size, std::uint64_t* member_marks,
                                std::uint64_t* first_marks);
  bool ScanWith(std::string_view lines, const Found& found, MarkFunction mark);
  bool ScanVector(std::string_view lines, const Found& found);
  bool Verify(std::string_view lines, std::size_t pos, std::uint64_t key, const Found& found);

  std::vector<std::string_view> names_;
  std::vector<bool> found_;
  std::size_t missing_ = 0;
  std::size_t shortest_ = 0;
  std::uint64_t key_mask_ = 0;  // the first min(8, shortest) bytes of a word loaded from memory
  ByteSet members_;
  ByteSet firsts_;              // the first bytes of the names
  std::uint64_t run_mask_ = 0;  // the bytes from a position on that must occur in names
  std::array<std::uint64_t, 1024> filter_{};  // hashed keys of the names, one bit each
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_key_;  // (key, name), sorted
  // One bit per byte of the block being scanned: the byte occurs in a name, begins a name.
  std::vector<std::uint64_t> member_marks_;
  std::vector<std::uint64_t> first_marks_;
};

}  // namespace door
