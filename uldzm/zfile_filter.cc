/*
 * Runs a small state machine over the caller's bytes, with its state in members so that a frame
 * may span several calls of Pass. Pass copies plain runs and gives a possible frame to Feed, which
 * keeps the raw bytes in held_ while Decode yields the unescaped values that select the next
 * state. A candidate ends either in Release, which emits held_ as it came, or in Finish, which
 * emits a rebuilt frame in its place. Flush has to follow the last Pass, or bytes still held would
 * be lost.
 */
#include "uldzm/zfile_filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/crc32.h"

namespace uldzm {
namespace {

using common::Crc32;

constexpr std::uint8_t kZpad = '*';
constexpr std::uint8_t kZdle = 0x18;
constexpr std::uint8_t kZbin = 'A';
constexpr std::uint8_t kZbin32 = 'C';
constexpr std::uint8_t kZfile = 4;
constexpr std::uint8_t kZcrce = 'h';  // subpacket ends: h, i, j, k (ZCRCW)
constexpr std::uint8_t kZcrcw = 'k';
constexpr std::uint8_t kZrub0 = 'l';     // escaped 0x7F
constexpr std::uint8_t kZrub1 = 'm';     // escaped 0xFF
constexpr std::size_t kHeaderBytes = 5;  // type and four flags
constexpr std::size_t kMaxData = 8192;

// The mask ignores the top bit, so 0x11, 0x13, 0x91 and 0x93 all match.
bool FlowControl(std::uint8_t b) {
  return (b & 0x7F) == 0x11 || (b & 0x7F) == 0x13;
}

// ZDLE escaping as every ZMODEM receiver reads it: all control characters, both halves.
void Encode(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // True for 0x00-0x1F and 0x80-0x9F: 0x18 goes out as 0x18 0x58, and 0x8D as 0x18 0xCD.
    if ((b & 0x60) == 0) {
      out += static_cast<char>(kZdle);
      out += static_cast<char>(b ^ 0x40);
    } else {
      out += c;
    }
  }
}

}  // namespace

std::uint16_t Crc16(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (char c : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(c) << 8));
    for (int i = 0; i < 8; ++i) {
      // The cast drops the bit shifted out at the top. The single byte 0x01 starts as 0x0100,
      // reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

void ZfileNameFilter::Pass(std::string_view from_line, std::string& out) {
  const char* at = from_line.data();
  const char* const end = at + from_line.size();
  while (at < end) {
    if (state_ == State::kScan) {
      // No frame in hand: everything up to the next ZPAD passes as one block.
      const void* pad = std::memchr(at, kZpad, static_cast<std::size_t>(end - at));
      if (pad == nullptr) {
        out.append(at, end);
        return;
      }
      out.append(at, static_cast<const char*>(pad));
      at = static_cast<const char*>(pad);
    }
    // A frame may start here: byte by byte until it is read or given up.
    do {
      // At least one byte is consumed here, so the outer loop always advances.
      Feed(static_cast<std::uint8_t>(*at++), out);
    } while (at < end && state_ != State::kScan);
  }
}

void ZfileNameFilter::Flush(std::string& out) {
  Release(out);
}

void ZfileNameFilter::Release(std::string& out) {
  out += held_;
  held_.clear();
  state_ = State::kScan;
}

// The pending escape lives in escaped_, so a ZDLE that ends one read still applies to the first
// byte of the next.
bool ZfileNameFilter::Decode(std::uint8_t b, std::uint8_t& value, bool& bad, int* end) {
  if (escaped_) {
    escaped_ = false;
    if (b >= kZcrce && b <= kZcrcw) {
      // Headers and check sums pass a null `end`, because a subpacket can end only within data.
      if (end == nullptr)
        bad = true;
      else
        *end = b;
      return false;
    }
    if (b == kZrub0)
      value = 0x7F;
    else if (b == kZrub1)
      value = 0xFF;
    else if ((b & 0x60) == 0x40)
      value = b ^ 0x40;
    else
      bad = true;  // a cancel (ZDLE ZDLE ...) or line noise
    return !bad;
  }
  if (b == kZdle) {
    escaped_ = true;
    return false;
  }
  if (FlowControl(b)) return false;  // the receiver drops XON/XOFF too
  value = b;
  return true;
}

void ZfileNameFilter::Feed(std::uint8_t b, std::string& out) {
  switch (state_) {
    case State::kScan:
      if (b == kZpad) {
        held_ += static_cast<char>(b);
        state_ = State::kPad;
      } else {
        out += static_cast<char>(b);
      }
      return;
    case State::kPad:
      if (b == kZpad) {
        // held_ keeps exactly one pad: for "**" and ZDLE, one pad goes out and the other stays as
        // the frame's start.
        out += static_cast<char>(kZpad);  // a run of pads: only the last can start a frame
        return;
      }
      held_ += static_cast<char>(b);
      if (b == kZdle)
        state_ = State::kPadDle;
      else
        Release(out);
      return;
    case State::kPadDle:
      held_ += static_cast<char>(b);
      if (b == kZbin || b == kZbin32) {
        crc32_ = b == kZbin32;
        escaped_ = false;
        header_.clear();
        state_ = State::kHeader;
      } else {
        Release(out);
      }
      return;
    default:
      break;
  }

  held_ += static_cast<char>(b);
  std::uint8_t value = 0;
  bool bad = false;
  int end = -1;
  const bool got = Decode(b, value, bad, state_ == State::kData ? &end : nullptr);
  if (bad) {
    Release(out);
    return;
  }
  if (state_ == State::kHeader) {
    if (!got) return;
    header_ += static_cast<char>(value);
    if (header_.size() == 1 && value != kZfile) {
      Release(out);  // some other frame: not ours to read
      return;
    }
    if (header_.size() == kHeaderBytes + (crc32_ ? 4u : 2u)) {
      // Counted in raw bytes, which outnumber the decoded ones: type 4 and four zero flags, all
      // escaped, take ten bytes for five values.
      header_end_ = held_.size();
      data_.clear();
      state_ = State::kData;
    }
    return;
  }
  if (state_ == State::kData) {
    if (end >= 0) {
      end_ = static_cast<std::uint8_t>(end);
      check_.clear();
      state_ = State::kCheck;
    } else if (got) {
      data_ += static_cast<char>(value);
      // Bounds what is held for a subpacket that never ends; exactly 8192 bytes are still
      // accepted.
      if (data_.size() > kMaxData) Release(out);
    }
    return;
  }
  if (!got) return;  // State::kCheck
  check_ += static_cast<char>(value);
  if (check_.size() == (crc32_ ? 4u : 2u)) Finish(out);
}

void ZfileNameFilter::Finish(std::string& out) {
  // The check sum covers the end byte as well as the data.
  const std::string covered = data_ + static_cast<char>(end_);
  bool intact;
  if (crc32_) {
    std::uint32_t sent = 0;
    // The 32-bit sum arrives lowest byte first, so 78 56 34 12 reads as 0x12345678; the 16-bit one
    // arrives highest byte first.
    for (int i = 3; i >= 0; --i) sent = (sent << 8) | static_cast<std::uint8_t>(check_[i]);
    intact = sent == Crc32(covered);
  } else {
    const std::uint16_t sent = static_cast<std::uint16_t>(
        (static_cast<std::uint8_t>(check_[0]) << 8) | static_cast<std::uint8_t>(check_[1]));
    intact = sent == Crc16(covered);
  }
  const std::size_t name_end = data_.find('\0');
  if (!intact || name_end == std::string::npos) {
    Release(out);  // rz refuses a damaged frame and the sender repeats it
    return;
  }
  Offer offer;
  char staged[16];
  std::snprintf(staged, sizeof staged, "U%04zu", offers_.size() + 1);
  offer.staged = staged;
  offer.sent = data_.substr(0, name_end);
  // With nothing after the NUL this reads the string's own terminator and gives 0.
  offer.length = std::strtoull(data_.c_str() + name_end + 1, nullptr, 10);
  offer.refused = recorder_ && !recorder_(offer);
  // Refused files are stored too and use up a number: if U0002 is refused, the next file is U0003.
  offers_.push_back(offer);

  // "." is the staging directory itself: rz finds it there and skips the file.
  std::string data = (offer.refused ? std::string(".") : offer.staged) + data_.substr(name_end);
  std::string check;
  const std::string renamed = data + static_cast<char>(end_);
  if (crc32_) {
    const std::uint32_t crc = Crc32(renamed);
    for (int i = 0; i < 4; ++i) check += static_cast<char>((crc >> (8 * i)) & 0xFF);
  } else {
    const std::uint16_t crc = Crc16(renamed);
    check += static_cast<char>(crc >> 8);
    check += static_cast<char>(crc & 0xFF);
  }
  // The raw header can be reused because its check sum does not cover the name.
  out.append(held_, 0, header_end_);
  Encode(data, out);
  // The end marker is written by hand, since Encode would emit its letter without the ZDLE.
  out += static_cast<char>(kZdle);
  out += static_cast<char>(end_);
  Encode(check, out);
  // Cleared without Release, which would send the original name after the renamed frame.
  held_.clear();
  state_ = State::kScan;
}

}  // namespace uldzm
