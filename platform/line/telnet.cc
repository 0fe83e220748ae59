/*
 * Runs incoming telnet bytes through a small state machine that separates data from commands, and
 * escapes outgoing bytes for the wire. Both Receive forms end in Step, which passes plain bytes to
 * TakeData and finished option requests to Negotiate, whose answers are added to the caller's
 * reply string. The parser state lives in the object, so a command or a CR pair may be split
 * between calls. Negotiate and Offer set the option states that TakeData and EncodeTo consult, so
 * an answer from the peer changes how later bytes are treated.
 */
#include "platform/line/telnet.h"

#include <cstring>

#include "platform/text/ascii.h"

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

// Built from a character list, not a C string, so option 0 (binary) survives as a byte: WILL
// binary is 255 251 0.
std::string Command(std::uint8_t verb, std::uint8_t opt) {
  return std::string{static_cast<char>(TelnetSide::kIac), static_cast<char>(verb),
                     static_cast<char>(opt)};
}

bool WeOffer(std::uint8_t opt) {
  return opt == TelnetSide::kOptBinary || opt == kOptEcho || opt == kOptSuppressGoAhead;
}

// Echo is missing here on purpose of the rule: we may echo, but a peer's WILL ECHO is answered
// with DONT.
bool WeAccept(std::uint8_t opt) {
  return opt == TelnetSide::kOptBinary || opt == kOptSuppressGoAhead;
}

}  // namespace

std::string TelnetSide::Offer() {
  std::string out;
  if (offered_) return out;
  offered_ = true;
  for (std::uint8_t opt : {kOptBinary, kOptEcho, kOptSuppressGoAhead}) {
    // An option the peer already had us agree to is kYes by now and is not offered again.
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

template <class Data>
void TelnetSide::TakeData(std::uint8_t b, Data& data) {
  if (input_ == TelnetInput::kStream) {
    // Binary from the peer: nothing but the commands is taken out. NVT: the NUL of CR NUL is
    // padding.
    if (him_[kOptBinary] != State::kYes && after_cr_ && b == 0) {
      after_cr_ = false;
      return;
    }
    after_cr_ = b == kCarriageReturn;
    data.push_back(static_cast<typename Data::value_type>(b));
    return;
  }
  // For keys, CR LF yields one CR, while CR CR LF yields two, since the second CR is data and sets
  // the flag again.
  if (after_cr_ && (b == kLf || b == 0)) {
    after_cr_ = false;
    return;
  }
  after_cr_ = b == kCarriageReturn;
  data.push_back(static_cast<typename Data::value_type>(b));
}

void TelnetSide::Receive(std::uint8_t b, std::deque<std::uint8_t>& data, std::string& reply) {
  Step(b, data, reply);
}

void TelnetSide::Receive(std::string_view bytes, std::string& data, std::string& reply) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  const char* next_iac = at;  // where the next 255 is (end: none), once looked for
  bool iac_known = false;
  while (at < end) {
    // The byte after a CR goes through Step alone, because TakeData may have to drop it.
    if (mode_ == Mode::kData && !after_cr_) {
      if (!iac_known || next_iac < at) {
        const void* found = std::memchr(at, kIac, static_cast<std::size_t>(end - at));
        next_iac = found != nullptr ? static_cast<const char*>(found) : end;
        iac_known = true;
      }
      const char* run_end = next_iac;
      // A CR means something unless binary data goes to a child program: the run ends with it.
      if (input_ == TelnetInput::kKeys || him_[kOptBinary] != State::kYes) {
        // The run includes the CR itself: "ab", CR, "cd" is appended as "ab" CR, then "c" goes
        // through Step, then "d" starts a new run.
        const void* cr = std::memchr(at, kCarriageReturn, static_cast<std::size_t>(run_end - at));
        if (cr != nullptr) run_end = static_cast<const char*>(cr) + 1;
      }
      if (run_end > at) {
        data.append(at, run_end);
        after_cr_ = run_end[-1] == static_cast<char>(kCarriageReturn);
        at = run_end;
        continue;
      }
    }
    Step(static_cast<std::uint8_t>(*at++), data, reply);
  }
}

template <class Data>
void TelnetSide::Step(std::uint8_t b, Data& data, std::string& reply) {
  switch (mode_) {
    case Mode::kData:
      if (b == kIac) {
        mode_ = Mode::kCommand;
      } else {
        TakeData(b, data);
      }
      return;
    case Mode::kCommand:
      if (b == kIac) {  // a doubled 0xFF is a data byte
        // Other commands leave the flag alone, so a CR and its LF still pair up with a command
        // between them; a data byte of 255 ends the pairing.
        after_cr_ = false;
        data.push_back(static_cast<typename Data::value_type>(kIac));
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
      // The 513th counted byte trips the limit and is handled as data, so a 255 there starts a
      // command. The nested call goes one level deep, as the mode is already kData.
      if (++sub_length_ > kLongestSubnegotiation) {
        mode_ = Mode::kData;  // dropped: this byte is data again
        Step(b, data, reply);
        return;
      }
      if (b == kIac) mode_ = Mode::kSubIac;
      return;
    case Mode::kSubIac:
      // A 255 followed by something other than SE, a doubled 255 included, does not end the
      // subnegotiation, and the count runs on.
      mode_ = b == kSe ? Mode::kData : Mode::kSub;
      return;
  }
}

std::string TelnetSide::Encode(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() + 8);
  EncodeTo(bytes, out);
  return out;
}

void TelnetSide::EncodeTo(std::string_view bytes, std::string& out) const {
  const bool nvt = !SendsBinary();
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  // Where the next 255 and the next CR are (end: none); looked for again once passed.
  const char* next_iac = nullptr;
  // With binary on, `end` here means no CR is ever searched for or padded.
  const char* next_cr = nvt ? nullptr : end;
  while (at < end) {
    if (next_iac == nullptr || next_iac < at) {
      const void* found = std::memchr(at, kIac, static_cast<std::size_t>(end - at));
      next_iac = found != nullptr ? static_cast<const char*>(found) : end;
    }
    if (next_cr == nullptr || next_cr < at) {
      const void* found = std::memchr(at, kCarriageReturn, static_cast<std::size_t>(end - at));
      next_cr = found != nullptr ? static_cast<const char*>(found) : end;
    }
    const char* special = next_iac < next_cr ? next_iac : next_cr;
    out.append(at, special);
    if (special == end) return;
    out += *special;
    if (special == next_iac) {
      out += static_cast<char>(kIac);
    } else if (special + 1 == end || special[1] != '\n') {
      out += '\0';  // a CR alone, in the NVT
    }
    at = special + 1;
  }
}

bool TelnetSide::Negotiating() const {
  for (std::size_t opt = 0; opt < us_.size(); ++opt) {
    if (us_[opt] == State::kWantYes || him_[opt] == State::kWantYes) return true;
  }
  return false;
}

void TelnetSide::Negotiate(std::uint8_t verb, std::uint8_t opt, std::string& reply) {
  const bool ours = verb == kDo || verb == kDont;  // about what we do, or what the peer does
  State& state = ours ? us_[opt] : him_[opt];
  const bool enable = verb == kDo || verb == kWill;
  const std::uint8_t yes = ours ? kWill : kDo;
  const std::uint8_t no = ours ? kWont : kDont;
  if (enable) {
    // No reply is sent here: answering an answer could set both sides replying to each other
    // without end.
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
    // Only an option in force is acknowledged when it is turned off. A DONT to our pending offer
    // just moves it from kWantYes to kNo, which for binary makes EncodeTo start padding lone CRs.
    if (state == State::kYes) reply += Command(no, opt);
    state = State::kNo;
  }
}

}  // namespace platform
