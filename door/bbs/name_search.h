// Many names looked for at once in a big text file (FILES.BBS): for each name, the first line in
// which it occurs anywhere, case-sensitively, found in one pass over the file's blocks of lines.
// The cost per byte of the file stays the same for 1 or 1,024 names: a vector pass marks the
// bytes that begin a name and those that come second in one; only where both stand in a row
// can a name begin, and there one probe of a hashed filter of the names' first (up to eight)
// bytes decides whether the names are compared at all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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
  // must be readable. Blocks are handed over in the order of the file. A character 26 ends the
  // text: the search looks at nothing from there on. Gives false once every name has been found
  // or the text has ended: the rest of the file need not be read.
  bool Scan(std::string_view lines, const Found& found);

  // How the bytes of a block are marked: one at a time, or 32 or 64 at once where the machine
  // can. All find the same.
  enum class Marker { kPortable, kAvx2, kAvx512 };
  // The best this machine has.
  static Marker BestMarker();
  // For tests: every search from now on marks with `marker` (which the machine must have);
  // nothing: with the best again.
  static void UseMarker(std::optional<Marker> marker);

  // The bytes that begin a name (firsts) and those that come second in one (seconds; every byte
  // when a name is one character long), as nibble tables: byte b belongs to the firsts when
  // low[b & 15] & high[b >> 4] & first_bits is not 0, to the seconds likewise with second_bits.
  // Both tables four times over, for the four quarters of a 512-bit vector (and for vpermb, which
  // looks a byte up by its low six bits: the copies make the other two not matter). The eight bits
  // of a table byte are classes, patterns of low nibbles shared by rows of the byte table; when the
  // names need more than eight, classes share a bit and take in bytes of no name, which costs
  // only time.
  struct ByteClasses {
    alignas(64) std::array<std::uint8_t, 64> low{};
    alignas(64) std::array<std::uint8_t, 64> high{};
    std::uint8_t first_bits = 0;
    std::uint8_t second_bits = 0;
  };
  // The part of a block being looked at: from byte `begin` (the start of a word) to `end`.
  struct Stretch {
    std::size_t begin;
    std::size_t end;
  };
  // One word of a block, 64 bytes, one bit each: the byte begins a name, comes second in one,
  // is character 26.
  struct WordMarks {
    std::uint64_t firsts = 0;
    std::uint64_t seconds = 0;
    std::uint64_t ends = 0;
  };

 private:
  // A block is looked at in stretches of this many words, each marked and probed in one go.
  static constexpr std::size_t kStretchWords = 64;
  // Each marker marks and probes the words of the stretch, writes the places whose key passed the
  // filter to places_ (in order; at most 64 a word) and gives their number; `has_end` tells
  // whether the stretch holds a character 26.
  std::size_t ProbePortable(std::string_view lines, Stretch stretch, bool& has_end);
  std::size_t ProbeAvx2(std::string_view lines, Stretch stretch, bool& has_end);
  std::size_t ProbeAvx512(std::string_view lines, Stretch stretch, bool& has_end);
  // What all of them do with the places of each word.
  class Prober;
  bool Verify(std::string_view lines, std::size_t pos, const Found& found);

  std::vector<std::string_view> names_;
  std::vector<bool> found_;
  std::size_t missing_ = 0;
  std::uint64_t key_mask_ = 0;  // the first min(8, shortest name) bytes of a word from memory
  ByteClasses classes_;
  // Hashed keys of the names, one byte each: a probe is one load, and with 256 names fewer than
  // one place in 200 that is no name passes.
  static constexpr int kFilterBits = 16;
  std::array<std::uint8_t, std::size_t{1} << kFilterBits> filter_{};
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_key_;  // (key, name), sorted
  std::array<std::uint32_t, kStretchWords * 64> places_;         // of a stretch (not cleared)
};

}  // namespace door
