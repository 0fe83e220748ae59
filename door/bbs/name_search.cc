#include "door/bbs/name_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/text_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ULD_NAME_SEARCH_AVX2 1
#endif

namespace door {
namespace {

constexpr std::size_t kWordBytes = 64;  // bytes marked by one word of marks
constexpr std::size_t kKeyBytes = 8;    // at most this many leading bytes of a name are its key
constexpr int kFilterBits = 16;         // the filter has 2^16 bits

std::uint32_t FilterSlot(std::uint64_t key) {
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kFilterBits));
}

std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

bool InSet(const NameSearch::ByteSet& set, std::uint8_t b) {
  return (set.low[b & 15] & set.high[b >> 4]) != 0;
}

// One bit per byte of `data` in each of the two sets. Reads whole words of 64 bytes, also past
// `size` (the read-ahead), and clears the bits past `size`.
void MarkPortable(const NameSearch::ByteSet& members, const NameSearch::ByteSet& firsts,
                  const char* data, std::size_t size, std::uint64_t* member_marks,
                  std::uint64_t* first_marks) {
  for (std::size_t i = 0, w = 0; i < size; i += kWordBytes, ++w) {
    const std::size_t n = std::min(kWordBytes, size - i);
    std::uint64_t member_word = 0;
    std::uint64_t first_word = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const auto b = static_cast<std::uint8_t>(data[i + j]);
      if (InSet(members, b)) member_word |= std::uint64_t{1} << j;
      if (InSet(firsts, b)) first_word |= std::uint64_t{1} << j;
    }
    member_marks[w] = member_word;
    first_marks[w] = first_word;
  }
}

#ifdef ULD_NAME_SEARCH_AVX2
__attribute__((target("avx2"), always_inline)) inline std::uint32_t Members32(__m256i bytes,
                                                                              __m256i low,
                                                                              __m256i high) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
  const __m256i hi =
      _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
  const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

__attribute__((target("avx2"))) void MarkAvx2(const NameSearch::ByteSet& members,
                                              const NameSearch::ByteSet& firsts, const char* data,
                                              std::size_t size, std::uint64_t* member_marks,
                                              std::uint64_t* first_marks) {
  auto load = [](const std::array<std::uint8_t, 32>& table) {
    return reinterpret_cast<const __m256i*>(table.data());
  };
  const __m256i member_low = _mm256_load_si256(load(members.low));
  const __m256i member_high = _mm256_load_si256(load(members.high));
  const __m256i first_low = _mm256_load_si256(load(firsts.low));
  const __m256i first_high = _mm256_load_si256(load(firsts.high));
  std::size_t w = 0;
  for (std::size_t i = 0; i < size; i += kWordBytes, ++w) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    member_marks[w] = Members32(a, member_low, member_high) |
                      (std::uint64_t{Members32(b, member_low, member_high)} << 32);
    first_marks[w] = Members32(a, first_low, first_high) |
                     (std::uint64_t{Members32(b, first_low, first_high)} << 32);
  }
  if (const std::size_t tail = size % kWordBytes; tail != 0) {
    member_marks[w - 1] &= (std::uint64_t{1} << tail) - 1;
    first_marks[w - 1] &= (std::uint64_t{1} << tail) - 1;
  }
}
#endif

// The nibble tables of the bytes of `names`. Rows of the byte table (bytes with the same high
// nibble) that use the same low nibbles share one bit; past eight such patterns the rest share
// the last bit, and the set grows.
NameSearch::ByteSet MembersOf(const std::vector<std::string_view>& names) {
  std::array<std::uint16_t, 16> rows{};  // per high nibble: the low nibbles used
  for (std::string_view name : names) {
    for (char c : name) {
      const auto b = static_cast<std::uint8_t>(c);
      rows[b >> 4] = static_cast<std::uint16_t>(rows[b >> 4] | (1u << (b & 15)));
    }
  }
  std::array<std::uint16_t, 8> patterns{};
  std::size_t used = 0;
  NameSearch::ByteSet set;
  for (std::size_t row = 0; row < 16; ++row) {
    if (rows[row] == 0) continue;
    std::size_t bit = 0;
    while (bit < used && patterns[bit] != rows[row]) ++bit;
    if (bit == used) {
      if (used < patterns.size()) {
        ++used;
      } else {
        bit = patterns.size() - 1;
      }
    }
    patterns[bit] = static_cast<std::uint16_t>(patterns[bit] | rows[row]);
    set.high[row] = set.high[row + 16] = static_cast<std::uint8_t>(1u << bit);
  }
  for (std::size_t bit = 0; bit < used; ++bit) {
    for (std::size_t low = 0; low < 16; ++low) {
      if ((patterns[bit] >> low) & 1) {
        set.low[low] = set.low[low + 16] = static_cast<std::uint8_t>(set.low[low] | (1u << bit));
      }
    }
  }
  return set;
}

}  // namespace

NameSearch::NameSearch(std::vector<std::string_view> names)
    : names_(std::move(names)), found_(names_.size(), false), missing_(names_.size()) {
  shortest_ = names_.empty() ? 1 : names_.front().size();
  for (std::string_view name : names_) shortest_ = std::min(shortest_, name.size());
  shortest_ = std::max<std::size_t>(shortest_, 1);
  std::array<unsigned char, kKeyBytes> mask{};
  for (std::size_t i = 0; i < std::min(kKeyBytes, shortest_); ++i) mask[i] = 0xFF;
  std::memcpy(&key_mask_, mask.data(), sizeof key_mask_);

  members_ = MembersOf(names_);
  std::vector<std::string_view> first_bytes;
  for (std::string_view name : names_) first_bytes.push_back(name.substr(0, 1));
  firsts_ = MembersOf(first_bytes);
  // From a position where a name begins, the shortest name's length of bytes occur in names (as
  // far as the word after the position's word shows).
  const std::size_t run = std::min(shortest_, kWordBytes);
  run_mask_ = run == kWordBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::array<char, kKeyBytes> head{};
    std::memcpy(head.data(), names_[i].data(), std::min(kKeyBytes, names_[i].size()));
    const std::uint64_t key = LoadWord(head.data()) & key_mask_;
    const std::uint32_t slot = FilterSlot(key);
    filter_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    by_key_.emplace_back(key, static_cast<std::uint32_t>(i));
  }
  std::sort(by_key_.begin(), by_key_.end());
}

bool NameSearch::Scan(std::string_view lines, const Found& found) {
  if (missing_ == 0) return false;
#ifdef ULD_NAME_SEARCH_AVX2
  static const bool vector = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("popcnt");
  if (vector) return ScanVector(lines, found);
#endif
  return ScanWith(lines, found, &MarkPortable);
}

#ifdef ULD_NAME_SEARCH_AVX2
// The same scan with the vector marks, and its bit loops compiled for the machines that have
// them (single instructions to find and clear the lowest bit).
__attribute__((target("avx2,bmi,popcnt"))) bool NameSearch::ScanVector(std::string_view lines,
                                                                       const Found& found) {
  return ScanWith(lines, found, &MarkAvx2);
}
#endif

__attribute__((always_inline)) inline bool NameSearch::ScanWith(std::string_view lines,
                                                                const Found& found,
                                                                MarkFunction mark) {
  const std::size_t words = (lines.size() + kWordBytes - 1) / kWordBytes;
  // The last word stays 0: nothing follows the block.
  member_marks_.assign(words + 1, 0);
  first_marks_.assign(words + 1, 0);
  mark(members_, firsts_, lines.data(), lines.size(), member_marks_.data(), first_marks_.data());

  // A name can begin where a byte begins some name, the bytes from there to the shortest name's
  // length all occur in names, and the first bytes pass the filter.
  for (std::size_t w = 0; w < words; ++w) {
    const std::uint64_t outside = ~member_marks_[w];
    const std::uint64_t outside_next = ~member_marks_[w + 1];
    for (std::uint64_t bits = first_marks_[w] & member_marks_[w]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      // The bytes from `bit` on that occur in no name (bit 0: the byte at `bit`).
      const std::uint64_t outsiders = (outside >> bit) | ((outside_next << 1) << (63 - bit));
      const std::size_t pos = w * kWordBytes + bit;
      const std::uint64_t key = LoadWord(lines.data() + pos) & key_mask_;
      const std::uint32_t slot = FilterSlot(key);
      const std::uint64_t filtered_out = ~(filter_[slot >> 6] >> (slot & 63)) & 1;
      if (((outsiders & run_mask_) | filtered_out) != 0) continue;
      if (!Verify(lines, pos, key, found)) return false;
    }
  }
  return true;
}

bool NameSearch::Verify(std::string_view lines, std::size_t pos, std::uint64_t key,
                        const Found& found) {
  const auto first =
      std::lower_bound(by_key_.begin(), by_key_.end(), std::make_pair(key, std::uint32_t{0}));
  for (auto it = first; it != by_key_.end() && it->first == key; ++it) {
    const std::uint32_t i = it->second;
    if (found_[i]) continue;
    std::string_view name = names_[i];
    if (lines.substr(pos, name.size()) != name) continue;
    const platform::TextLine line = platform::TextLineAt(lines, pos);
    if (pos + name.size() > line.start + line.length) continue;  // past the line's 255
    found_[i] = true;
    found(i, lines.substr(line.start, line.length));
    if (--missing_ == 0) return false;
  }
  return true;
}

}  // namespace door
