// Renames the files a caller sends before rz sees their names. The caller's program names each
// file in a ZMODEM ZFILE frame, and rz would create that name as it is (a path with "../" makes
// lrzsz's rz end the whole session). This filter sits on the line between the caller and rz:
// every byte passes unchanged except the name field of a ZFILE frame's data subpacket, which
// becomes a plain staging name ("U0001", "U0002" ...) with the frame's check sum made anew. The
// name the caller sent and the length it announced are kept for uldzm, which gives the file its
// DOS name itself. Only the ZFILE frame is read; the protocol is lrzsz's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/peer_program.h"

namespace uldzm {

class ZfileNameFilter final : public platform::LineFilter {
 public:
  struct Offer {
    std::string staged;    // the name rz was given
    std::string sent;      // the name the caller's program sent
    std::uint64_t length;  // the length it announced
  };

  std::string Pass(std::string_view from_line) override;
  std::string Flush() override;

  // Every ZFILE frame renamed, in order (a frame sent again is there again, with a new name).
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
};

// ZMODEM's check sums, as the data subpackets carry them.
std::uint16_t Crc16(std::string_view bytes);
std::uint32_t Crc32(std::string_view bytes);

}  // namespace uldzm
