// Renames the files a caller sends before rz sees their names. The caller's program names each
// file in a ZMODEM ZFILE frame, and rz would create that name as it is (a path with "../" makes
// lrzsz's rz end the whole session). This filter sits on the line between the caller and rz:
// every byte passes unchanged except the name field of a ZFILE frame's data subpacket, which
// becomes a plain staging name ("U0001", "U0002" ...) with the frame's check sum made anew. The
// name the caller sent and the length it announced are handed to a recorder (uldzm's staging
// manifest, common/staged_uploads.h) before the renamed frame leaves the filter, so that they are
// on the disk before rz can create the file; a file the recorder refuses reaches rz as ".",
// which rz cannot create: it skips that file and the session goes on. Only the ZFILE frame is
// read; the protocol is lrzsz's.
//
// The bytes are looked at only where a frame can start: ZPAD is found with memchr and the runs
// between are copied whole, so that a file's data costs the filter a block copy. What may be
// the start of a ZFILE frame is held back until it is settled, across any number of reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "uldzm/peer_program.h"

namespace uldzm {

class ZfileNameFilter final : public LineFilter {
 public:
  struct Offer {
    std::string staged;    // the name rz was given
    std::string sent;      // the name the caller's program sent
    std::uint64_t length;  // the length it announced
    bool refused = false;  // the recorder refused it: rz was given "." and skips it
  };

  // Told of each renamed file before the frame leaves the filter; false refuses the file.
  using Recorder = std::function<bool(const Offer& offer)>;

  ZfileNameFilter() = default;
  explicit ZfileNameFilter(Recorder recorder) : recorder_(std::move(recorder)) {}

  void Pass(std::string_view from_line, std::string& out) override;
  void Flush(std::string& out) override;

  // Every ZFILE frame renamed, in order (a frame sent again is there again, with a new name),
  // refused ones among them.
  const std::vector<Offer>& offers() const { return offers_; }

 private:
  enum class State { kScan, kPad, kPadDle, kHeader, kData, kCheck };

  void Feed(std::uint8_t b, std::string& out);
  // Gives up on the frame in hand: its bytes pass as they came.
  void Release(std::string& out);
  // Decodes one byte of a ZDLE-escaped stream; false while none is complete, and sets `bad`
  // for an escape that cannot be in this frame. `end` receives a subpacket end (ZCRCE..ZCRCW).
  bool Decode(std::uint8_t b, std::uint8_t& value, bool& bad, int* end);
  void Finish(std::string& out);

  State state_ = State::kScan;
  std::string held_;  // the raw bytes of the frame in hand
  std::size_t header_end_ = 0;
  bool crc32_ = false;
  bool escaped_ = false;
  std::string header_;  // decoded
  std::string data_;    // decoded
  std::string check_;   // decoded
  std::uint8_t end_ = 0;
  std::vector<Offer> offers_;
  Recorder recorder_;
};

// ZMODEM's 16-bit check sum, as the data subpackets carry it (the 32-bit one is common::Crc32).
std::uint16_t Crc16(std::string_view bytes);

}  // namespace uldzm
