/*
 * Separates a Telnet peer's byte stream into data and commands, and encodes what goes back.
 * Receive takes one byte at a time and keeps its place in mode_, so a command may be split across
 * reads; plain bytes pass through Data, option requests through Negotiate, which appends answers
 * to the caller's reply. The option states in us_ and him_ are shared: Offer opens them, Negotiate
 * settles them, and Data consults them for line-end handling.
 */
#include "platform/telnet.h"

#include "platform/ascii.h"

namespace platform {
namespace {

constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
constexpr std::uint8_t kLf = 10;

std::string Command(std::uint8_t verb, std::uint8_t opt) {
  return std::string{static_cast<char>(TelnetSide::kIac), static_cast<char>(verb),
                     static_cast<char>(opt)};
}

bool WeOffer(std::uint8_t opt) {
  return opt == TelnetSide::kOptBinary || opt == kOptEcho || opt == kOptSuppressGoAhead;
}

bool WeAccept(std::uint8_t opt) {
  return opt == TelnetSide::kOptBinary || opt == kOptSuppressGoAhead;
}

}  // namespace

std::string TelnetSide::Offer() {
  std::string out;
  if (offered_) return out;
  offered_ = true;
  for (std::uint8_t opt : {kOptBinary, kOptEcho, kOptSuppressGoAhead}) {
    // An option the peer has already settled as kYes is not offered again.
    if (us_[opt] == State::kNo) {
      us_[opt] = State::kWantYes;
      out += Command(kWill, opt);
    }
  }
  for (std::uint8_t opt : {kOptBinary, kOptSuppressGoAhead}) {
    if (him_[opt] == State::kNo) {
      him_[opt] = State::kWantYes;
      out += Command(kDo, opt);
    }
  }
  return out;
}

void TelnetSide::Data(std::uint8_t b, std::deque<std::uint8_t>& data) {
  if (input_ == TelnetInput::kStream) {
    // Binary from the peer: nothing but the commands is taken out. NVT: the NUL of CR NUL is
    // padding.
    if (him_[kOptBinary] != State::kYes && after_cr_ && b == 0) {
      after_cr_ = false;
      return;
    }
    after_cr_ = b == kCarriageReturn;
    data.push_back(b);
    return;
  }
  // For keys, Enter counts once however the peer sends it: CR LF and CR NUL both leave a single
  // CR.
  if (after_cr_ && (b == kLf || b == 0)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = b == kCarriageReturn;
  data.push_back(b);
}

void TelnetSide::Receive(std::uint8_t b, std::deque<std::uint8_t>& data, std::string& reply) {
  switch (mode_) {
    case Mode::kData:
      if (b == kIac) {
        mode_ = Mode::kCommand;
      } else {
        Data(b, data);
      }
      return;
    case Mode::kCommand:
      if (b == kIac) {  // a doubled 0xFF is a data byte
        // This byte bypasses Data, so the CR state is cleared here; otherwise an LF after CR 0xFF
        // would be swallowed.
        after_cr_ = false;
        data.push_back(kIac);
        mode_ = Mode::kData;
      } else if (b == kDo || b == kDont || b == kWill || b == kWont) {
        verb_ = b;
        mode_ = Mode::kOption;
      } else if (b == kSb) {
        mode_ = Mode::kSub;
        sub_length_ = 0;
      } else {
        mode_ = Mode::kData;  // NOP, GA, AYT, break and the like: dropped
      }
      return;
    case Mode::kOption:
      Negotiate(verb_, b, reply);
      mode_ = Mode::kData;
      return;
    case Mode::kSub:
      // The limit keeps a subnegotiation whose end never comes from swallowing all later input.
      if (++sub_length_ > kLongestSubnegotiation) {
        mode_ = Mode::kData;  // dropped: this byte is data again
        Receive(b, data, reply);
        return;
      }
      if (b == kIac) mode_ = Mode::kSubIac;
      return;
    case Mode::kSubIac:
      // Only IAC SE ends the subnegotiation; a doubled IAC inside it is content and returns to
      // kSub.
      mode_ = b == kSe ? Mode::kData : Mode::kSub;
      return;
  }
}

std::string TelnetSide::Encode(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() + 8);
  const bool nvt = !SendsBinary();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    out += static_cast<char>(b);
    if (b == kIac) {
      out += static_cast<char>(kIac);
    } else if (b == kCarriageReturn && nvt && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      out += '\0';
    }
  }
  return out;
}

// Stays true while an offer is unanswered, for ever if the peer is silent, so TelnetRelay::Run
// bounds its wait with kHoldMs.
bool TelnetSide::Negotiating() const {
  for (std::size_t opt = 0; opt < us_.size(); ++opt) {
    if (us_[opt] == State::kWantYes || him_[opt] == State::kWantYes) return true;
  }
  return false;
}

// A repeated DO or WILL for an option in kYes gets no answer, nor does DONT or WONT for one in
// kNo; answering could set both ends acknowledging each other endlessly.
void TelnetSide::Negotiate(std::uint8_t verb, std::uint8_t opt, std::string& reply) {
  const bool ours = verb == kDo || verb == kDont;  // about what we do, or what the peer does
  State& state = ours ? us_[opt] : him_[opt];
  const bool enable = verb == kDo || verb == kWill;
  const std::uint8_t yes = ours ? kWill : kDo;
  const std::uint8_t no = ours ? kWont : kDont;
  if (enable) {
    if (state == State::kWantYes) {
      state = State::kYes;  // the answer to our offer
    } else if (state == State::kNo) {
      if (ours ? WeOffer(opt) : WeAccept(opt)) {
        state = State::kYes;
        reply += Command(yes, opt);
      } else {
        reply += Command(no, opt);
      }
    }
  } else {
    // A refusal of our own offer (kWantYes) just ends it; only dropping an option in force is
    // acknowledged.
    if (state == State::kYes) reply += Command(no, opt);
    state = State::kNo;
  }
}

}  // namespace platform
