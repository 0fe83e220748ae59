// PString<N>: the system's length-prefixed string of at most N characters (a count byte and N
// character bytes). Assigning a longer text cuts it at N, as every text field of the run state
// and the configuration block does. Trivially copyable, so records that hold it can live in
// plain memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace common {

template <std::size_t N>
class PString {
  static_assert(N >= 1 && N <= 255, "a length-prefixed string holds 1 to 255 characters");

 public:
  static constexpr std::size_t kCapacity = N;

  PString() = default;
  PString(std::string_view text) { Assign(text); }  // NOLINT: converts like a Pascal string
  PString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // Replaces the contents with `text` cut at N characters.
  void Assign(std::string_view text) {
    len_ = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    if (len_ > 0) std::memcpy(chars_, text.data(), len_);
  }
  void Clear() { len_ = 0; }

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return chars_; }
  char operator[](std::size_t i) const { return chars_[i]; }

  std::string_view view() const { return std::string_view(chars_, len_); }
  operator std::string_view() const { return view(); }  // NOLINT: reads like a string
  std::string str() const { return std::string(view()); }

  friend bool operator==(const PString& a, std::string_view b) { return a.view() == b; }

 private:
  std::uint8_t len_ = 0;
  char chars_[N] = {};
};

}  // namespace common
