#include "door/bbs/name_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/files/text_blocks.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ULD_NAME_SEARCH_X86 1
#endif

namespace door {
namespace {

constexpr std::size_t kWordBytes = 64;    // bytes marked by one word of marks
constexpr std::size_t kKeyBytes = 8;      // at most this many leading bytes of a name are its key
constexpr char kEndOfText = 26;           // character 26 ends a DOS text file
constexpr std::size_t kClasses = 8;       // bits of a table byte
constexpr std::size_t kFirstClasses = 4;  // at most, when both sets together need more than 8

using ByteClasses = NameSearch::ByteClasses;
using WordMarks = NameSearch::WordMarks;

std::optional<NameSearch::Marker> g_marker;  // chosen by a test

// The filter's entry for a key: the top bits of a multiplicative hash.
template <int kBits>
std::uint32_t FilterSlot(std::uint64_t key) {
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kBits));
}

std::uint64_t LoadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::uint64_t BitsBelow(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The marks of the bytes of the word at `start` that belong to the stretch (those after it are
// the next stretch's or the block's read-ahead).
std::uint64_t Inside(NameSearch::Stretch stretch, std::size_t start) {
  return BitsBelow(stretch.end - start);
}

// Where a name can begin: a first byte before a second one. The last byte of the word is let
// through: its follower is in the next word.
std::uint64_t Pairs(std::uint64_t firsts, std::uint64_t seconds) {
  return firsts & ((seconds >> 1) | (std::uint64_t{1} << 63));
}

// The patterns of low nibbles that the rows of the byte table (per high nibble) use.
using Rows = std::array<std::uint16_t, 16>;

void AddByte(Rows& rows, std::uint8_t b) {
  rows[b >> 4] = static_cast<std::uint16_t>(rows[b >> 4] | (1u << (b & 15)));
}

std::size_t DistinctPatterns(const Rows& rows) {
  Rows seen{};
  std::size_t n = 0;
  for (std::uint16_t row : rows) {
    if (row != 0 && std::find(seen.begin(), seen.begin() + n, row) == seen.begin() + n) {
      seen[n++] = row;
    }
  }
  return n;
}

// Gives every distinct pattern of `rows` one of `count` bits from `first_bit` on; past that the
// rest share the last of them, and the set grows. Fills in both tables. Gives the bits used.
std::uint8_t AssignClasses(const Rows& rows, unsigned first_bit, std::size_t count,
                           ByteClasses& classes) {
  std::array<std::uint16_t, kClasses> patterns{};
  std::size_t used = 0;
  std::uint8_t bits = 0;
  for (std::size_t row = 0; row < 16; ++row) {
    if (rows[row] == 0) continue;
    std::size_t k = 0;
    while (k < used && patterns[k] != rows[row]) ++k;
    if (k == used) {
      if (used < count) {
        ++used;
      } else {
        k = count - 1;
      }
    }
    patterns[k] = static_cast<std::uint16_t>(patterns[k] | rows[row]);
    const auto bit = static_cast<std::uint8_t>(1u << (first_bit + k));
    bits = static_cast<std::uint8_t>(bits | bit);
    for (std::size_t copy = 0; copy < 64; copy += 16) {
      classes.high[row + copy] = static_cast<std::uint8_t>(classes.high[row + copy] | bit);
    }
  }
  for (std::size_t k = 0; k < used; ++k) {
    const auto bit = static_cast<std::uint8_t>(1u << (first_bit + k));
    for (std::size_t nibble = 0; nibble < 16; ++nibble) {
      if (((patterns[k] >> nibble) & 1) == 0) continue;
      for (std::size_t copy = 0; copy < 64; copy += 16) {
        classes.low[nibble + copy] = static_cast<std::uint8_t>(classes.low[nibble + copy] | bit);
      }
    }
  }
  return bits;
}

ByteClasses ClassesOf(const std::vector<std::string_view>& names) {
  Rows firsts{};
  Rows seconds{};
  for (std::string_view name : names) {
    AddByte(firsts, static_cast<std::uint8_t>(name[0]));
    if (name.size() == 1) {
      seconds.fill(0xFFFF);  // whatever follows a one-character name
    } else {
      AddByte(seconds, static_cast<std::uint8_t>(name[1]));
    }
  }
  const std::size_t first_patterns = DistinctPatterns(firsts);
  const std::size_t second_patterns = DistinctPatterns(seconds);
  const std::size_t first_count = first_patterns + second_patterns <= kClasses
                                      ? first_patterns
                                      : std::min(first_patterns, kFirstClasses);
  ByteClasses classes;
  classes.first_bits = AssignClasses(firsts, 0, first_count, classes);
  classes.second_bits =
      AssignClasses(seconds, static_cast<unsigned>(first_count), kClasses - first_count, classes);
  return classes;
}

}  // namespace

NameSearch::NameSearch(std::vector<std::string_view> names)
    : names_(std::move(names)), found_(names_.size(), false), missing_(names_.size()) {
  std::size_t shortest = names_.empty() ? 1 : names_.front().size();
  for (std::string_view name : names_) shortest = std::min(shortest, name.size());
  shortest = std::max<std::size_t>(shortest, 1);
  std::array<unsigned char, kKeyBytes> mask{};
  for (std::size_t i = 0; i < std::min(kKeyBytes, shortest); ++i) mask[i] = 0xFF;
  std::memcpy(&key_mask_, mask.data(), sizeof key_mask_);

  if (!names_.empty()) classes_ = ClassesOf(names_);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::array<char, kKeyBytes> head{};
    std::memcpy(head.data(), names_[i].data(), std::min(kKeyBytes, names_[i].size()));
    const std::uint64_t key = LoadWord(head.data()) & key_mask_;
    filter_[FilterSlot<kFilterBits>(key)] = 1;
    by_key_.emplace_back(key, static_cast<std::uint32_t>(i));
  }
  std::sort(by_key_.begin(), by_key_.end());
}

// What every marker does with the places of each word where a name can begin: one probe of the
// filter each, and the places that pass written down. Everything it needs is held in locals, so
// that the marker's loop keeps them in registers.
class NameSearch::Prober {
 public:
  Prober(std::string_view lines, const NameSearch& search, std::uint32_t* out)
      : data_(lines.data()),
        key_mask_(search.key_mask_),
        filter_(search.filter_.data()),
        begin_(out),
        out_(out) {}

  // The places marked in `bits` of the word that begins at `start`.
  __attribute__((always_inline)) void Word(std::size_t start, std::uint64_t bits) {
    // Most words hold at most one place where a name can begin (FILES.BBS lines begin with a
    // name): the first is probed whether there is one or not, without a branch that the
    // processor would guess wrong. A word without one probes its own first byte; should that
    // pass, the names are compared there, which finds what is there and nothing else. Few places
    // pass the filter, so the branch to write one down is guessed right.
    const auto first = static_cast<unsigned>(std::countr_zero(bits)) & 63;
    if (Passes(start + first)) *out_++ = static_cast<std::uint32_t>(start + first);
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      if (Passes(start + bit)) *out_++ = static_cast<std::uint32_t>(start + bit);
    }
  }

  // The number of places written down.
  std::size_t Count() const { return static_cast<std::size_t>(out_ - begin_); }

 private:
  // Whether the key at `pos` (loaded whole: past the block's end, its read-ahead) is in the
  // filter.
  __attribute__((always_inline)) bool Passes(std::size_t pos) const {
    return filter_[FilterSlot<kFilterBits>(LoadWord(data_ + pos) & key_mask_)] != 0;
  }

  const char* data_;
  std::uint64_t key_mask_;
  const std::uint8_t* filter_;
  std::uint32_t* begin_;
  std::uint32_t* out_;
};

NameSearch::Marker NameSearch::BestMarker() {
#ifdef ULD_NAME_SEARCH_X86
  __builtin_cpu_init();
  const bool bits = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bits && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    return Marker::kAvx512;
  }
  if (bits && __builtin_cpu_supports("avx2")) return Marker::kAvx2;
#endif
  return Marker::kPortable;
}

void NameSearch::UseMarker(std::optional<Marker> marker) {
  g_marker = marker;
}

bool NameSearch::Scan(std::string_view lines, const Found& found) {
  if (missing_ == 0) return false;
  static const Marker best = BestMarker();
  const Marker marker = g_marker.value_or(best);
  for (std::size_t begin = 0; begin < lines.size(); begin += kStretchWords * kWordBytes) {
    const Stretch stretch{begin, std::min(lines.size(), begin + kStretchWords * kWordBytes)};
    // The marker's loop marks and probes without calling out (so that its tables stay in
    // registers); the few places whose key passed the filter are compared afterwards, in order.
    bool has_end = false;
    std::size_t count = 0;
    switch (marker) {
#ifdef ULD_NAME_SEARCH_X86
      case Marker::kAvx512:
        count = ProbeAvx512(lines, stretch, has_end);
        break;
      case Marker::kAvx2:
        count = ProbeAvx2(lines, stretch, has_end);
        break;
#endif
      default:
        count = ProbePortable(lines, stretch, has_end);
        break;
    }
    // A character 26 ends the text: the places from there on do not count, nor does the rest of
    // the file.
    std::size_t text_end = lines.size();
    if (has_end) {
      text_end = lines.find(kEndOfText, begin);
      count = static_cast<std::size_t>(
          std::lower_bound(places_.begin(), places_.begin() + count, text_end) - places_.begin());
    }
    const std::string_view text = lines.substr(0, text_end);
    for (std::size_t k = 0; k < count; ++k) {
      if (!Verify(text, places_[k], found)) return false;
    }
    if (has_end) return false;
  }
  return true;
}

std::size_t NameSearch::ProbePortable(std::string_view lines, Stretch stretch, bool& has_end) {
  Prober prober(lines, *this, places_.data());
  std::uint64_t ends = 0;
  for (std::size_t start = stretch.begin; start < stretch.end; start += kWordBytes) {
    // Whole words, as the vector markers read them (the block's read-ahead included).
    WordMarks marks;
    for (std::size_t j = 0; j < kWordBytes; ++j) {
      const auto b = static_cast<std::uint8_t>(lines.data()[start + j]);
      const unsigned classes = classes_.low[b & 15] & classes_.high[b >> 4];
      marks.firsts |= std::uint64_t{(classes & classes_.first_bits) != 0} << j;
      marks.seconds |= std::uint64_t{(classes & classes_.second_bits) != 0} << j;
      marks.ends |= std::uint64_t{b == kEndOfText} << j;
    }
    const std::uint64_t inside = Inside(stretch, start);
    ends |= marks.ends & inside;
    prober.Word(start, Pairs(marks.firsts, marks.seconds) & inside);
  }
  has_end = ends != 0;
  return prober.Count();
}

#ifdef ULD_NAME_SEARCH_X86
// The marks of 32 bytes, shifted to their place in the word.
__attribute__((target("avx2"), always_inline)) inline void MarkHalf(const char* p, unsigned shift,
                                                                    __m256i low_table,
                                                                    __m256i high_table,
                                                                    const ByteClasses& classes,
                                                                    WordMarks& marks) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i classes_of = _mm256_and_si256(
      _mm256_shuffle_epi8(low_table, _mm256_and_si256(bytes, nibble)),
      _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
  const __m256i no_first = _mm256_cmpeq_epi8(
      _mm256_and_si256(classes_of, _mm256_set1_epi8(static_cast<char>(classes.first_bits))), zero);
  const __m256i no_second = _mm256_cmpeq_epi8(
      _mm256_and_si256(classes_of, _mm256_set1_epi8(static_cast<char>(classes.second_bits))), zero);
  const __m256i end = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfText));
  marks.firsts |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(no_first))}
                  << shift;
  marks.seconds |= std::uint64_t{~static_cast<std::uint32_t>(_mm256_movemask_epi8(no_second))}
                   << shift;
  marks.ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(end))} << shift;
}

// The vector marks; the look at each word is compiled in with them, for the machines that have
// single instructions to find and clear the lowest bit.
__attribute__((target("avx2,bmi,bmi2"))) std::size_t NameSearch::ProbeAvx2(std::string_view lines,
                                                                           Stretch stretch,
                                                                           bool& has_end) {
  const __m256i low_table =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(classes_.low.data()));
  const __m256i high_table =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(classes_.high.data()));
  Prober prober(lines, *this, places_.data());
  std::uint64_t ends = 0;
  for (std::size_t start = stretch.begin; start < stretch.end; start += kWordBytes) {
    WordMarks marks;
    MarkHalf(lines.data() + start, 0, low_table, high_table, classes_, marks);
    MarkHalf(lines.data() + start + 32, 32, low_table, high_table, classes_, marks);
    const std::uint64_t inside = Inside(stretch, start);
    ends |= marks.ends & inside;
    prober.Word(start, Pairs(marks.firsts, marks.seconds) & inside);
  }
  has_end = ends != 0;
  return prober.Count();
}

// The places of the 64 bytes at `p` where a name can begin, and their characters 26. vpermb
// looks up a byte's class by the low six bits of its index, so the tables (each four times over)
// need no masking of the nibbles. The second bytes are looked at only when the word holds more
// than one first byte: one place is probed at once (most lines of FILES.BBS begin with a name),
// a word of capitals is thinned out first.
struct Avx512Tables {
  __m512i low;
  __m512i high;
  __m512i first_bits;
  __m512i second_bits;
};
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi"), always_inline)) inline std::uint64_t
Places64(const char* p, const Avx512Tables& tables, std::uint64_t& ends) {
  const __m512i bytes = _mm512_loadu_si512(p);
  // (The zero-masking forms, all lanes kept: the plain ones trip GCC's uninitialised warning.)
  constexpr __mmask64 kAll = ~__mmask64{0};
  const __m512i classes = _mm512_and_si512(
      _mm512_maskz_permutexvar_epi8(kAll, bytes, tables.low),
      _mm512_maskz_permutexvar_epi8(kAll, _mm512_srli_epi16(bytes, 4), tables.high));
  ends = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndOfText));
  const std::uint64_t firsts = _mm512_test_epi8_mask(classes, tables.first_bits);
  if ((firsts & (firsts - 1)) == 0) return firsts;
  return Pairs(firsts, _mm512_test_epi8_mask(classes, tables.second_bits));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi,bmi2"))) std::size_t NameSearch::ProbeAvx512(
    std::string_view lines, Stretch stretch, bool& has_end) {
  const Avx512Tables tables{_mm512_load_si512(classes_.low.data()),
                            _mm512_load_si512(classes_.high.data()),
                            _mm512_set1_epi8(static_cast<char>(classes_.first_bits)),
                            _mm512_set1_epi8(static_cast<char>(classes_.second_bits))};
  Prober prober(lines, *this, places_.data());
  std::uint64_t ends = 0;
  // The whole words, then the block's last bytes.
  const std::size_t whole = stretch.begin + (stretch.end - stretch.begin) / kWordBytes * kWordBytes;
  std::size_t start = stretch.begin;
  for (; start < whole; start += kWordBytes) {
    std::uint64_t word_ends;
    prober.Word(start, Places64(lines.data() + start, tables, word_ends));
    ends |= word_ends;
  }
  if (start < stretch.end) {
    std::uint64_t word_ends;
    const std::uint64_t inside = Inside(stretch, start);
    prober.Word(start, Places64(lines.data() + start, tables, word_ends) & inside);
    ends |= word_ends & inside;
  }
  has_end = ends != 0;
  return prober.Count();
}
#endif

bool NameSearch::Verify(std::string_view lines, std::size_t pos, const Found& found) {
  const std::uint64_t key = LoadWord(lines.data() + pos) & key_mask_;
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
