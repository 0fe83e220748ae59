// The telnet side of a caller's connection (RFC 854, 856, 857, 858): commands and option
// negotiation taken out of what the peer sends, the negotiation answered, and the door's bytes
// put on the wire. No I/O: bytes in, bytes out.
//
// The door offers to send binary, to echo and to suppress go-ahead, and asks the peer for binary
// and suppress-go-ahead; every other option is refused. Option states follow the "Q method" of
// RFC 1143 without its queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace platform {

// How received data is handed on.
enum class TelnetInput {
  // Keys for the door's own line editor: a CR that ends a line takes the LF or NUL after it
  // along (CR LF and CR NUL are one key, Enter).
  kKeys,
  // A clean 8-bit stream for a child program: while the peer sends binary every byte but the
  // commands is data; otherwise CR NUL is CR and CR LF stays CR LF, as the NVT means them.
  kStream,
};

class TelnetSide {
 public:
  explicit TelnetSide(TelnetInput input = TelnetInput::kKeys) : input_(input) {}

  // The offers, made once per connection; empty when they have been made.
  std::string Offer();

  // One byte from the peer: data goes to `data`, answers to `reply`.
  void Receive(std::uint8_t b, std::deque<std::uint8_t>& data, std::string& reply);
  // A block from the peer, as byte by byte: runs of plain data are found with memchr (255, and
  // CR where the NVT gives it a meaning) and appended to `data` whole.
  void Receive(std::string_view bytes, std::string& data, std::string& reply);

  // `bytes` as they go on the wire: 255 doubled, and a CR that is not followed by LF within
  // `bytes` sent as CR NUL while the peer has refused to take binary.
  std::string Encode(std::string_view bytes) const;
  // The same, appended to `out`; runs without 255 (and CR) are copied whole.
  void EncodeTo(std::string_view bytes, std::string& out) const;

  // True while an offer or a request of ours has not been answered yet.
  bool Negotiating() const;
  // True unless the peer has refused (or stopped) our sending binary.
  bool SendsBinary() const { return us_[kOptBinary] != State::kNo; }

  // From now on received data is handed on as `input` says; the options agreed stay.
  void SetInput(TelnetInput input) { input_ = input; }

  static constexpr std::uint8_t kIac = 255;
  static constexpr std::uint8_t kOptBinary = 0;
  // Longest subnegotiation taken: one that goes on past this is dropped and what follows is
  // data again, so that a peer that never ends one cannot swallow the caller's input.
  static constexpr std::size_t kLongestSubnegotiation = 512;

 private:
  enum class State : std::uint8_t { kNo, kYes, kWantYes };
  enum class Mode : std::uint8_t { kData, kCommand, kOption, kSub, kSubIac };

  template <class Data>
  void Step(std::uint8_t b, Data& data, std::string& reply);
  template <class Data>
  void TakeData(std::uint8_t b, Data& data);
  void Negotiate(std::uint8_t verb, std::uint8_t opt, std::string& reply);

  TelnetInput input_;
  bool offered_ = false;
  Mode mode_ = Mode::kData;
  std::uint8_t verb_ = 0;
  std::size_t sub_length_ = 0;  // bytes of the subnegotiation in hand
  bool after_cr_ = false;
  std::array<State, 256> us_{};
  std::array<State, 256> him_{};
};

}  // namespace platform
