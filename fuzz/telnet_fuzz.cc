// Telnet bytes on a FOSSIL port (ULD_FOSSIL_0=telnet:fd:N), through the host FOSSIL driver on
// one end of a socket pair, the harness playing the telnet client on the other. Whatever the
// client sends, the door receives exactly the data bytes of the stream (no command, option
// negotiation or subnegotiation passes through, a doubled 0xFF is one data byte, and CR LF or
// CR NUL is one CR); the driver answers only negotiations, with one well-formed command each
// at most, agreeing only to the options it offers. What the door sends arrives with 0xFF
// doubled after the driver's opening offers.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/line/fossil.h"

namespace fuzzing {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

// The data bytes of a telnet stream as the door should see them, and how many option
// negotiations it holds.
std::string DataOf(const std::string& stream, std::size_t& negotiations) {
  enum class Mode { kData, kCommand, kOption, kSub, kSubIac } mode = Mode::kData;
  std::string data;
  negotiations = 0;
  for (char c : stream) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (mode) {
      case Mode::kData:
        if (b == kIac) {
          mode = Mode::kCommand;
        } else {
          data += c;
        }
        break;
      case Mode::kCommand:
        if (b == kIac) {
          data += c;
          mode = Mode::kData;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          mode = Mode::kOption;
        } else {
          mode = b == kSb ? Mode::kSub : Mode::kData;
        }
        break;
      case Mode::kOption:
        ++negotiations;
        mode = Mode::kData;
        break;
      case Mode::kSub:
        if (b == kIac) mode = Mode::kSubIac;
        break;
      case Mode::kSubIac:
        mode = b == kSe ? Mode::kData : Mode::kSub;
        break;
    }
  }
  // Enter arrives as CR LF or CR NUL: one CR.
  std::string keys;
  bool after_cr = false;
  for (char c : data) {
    if (after_cr && (c == '\n' || c == '\0')) {
      after_cr = false;
      continue;
    }
    after_cr = c == '\r';
    keys += c;
  }
  return keys;
}

// Everything the other end can read now.
std::string Drain(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return bytes;
  }
}

void Call(platform::FossilDriver& driver, platform::Registers& regs, std::uint8_t function,
          std::uint8_t argument = 0) {
  regs.SetAH(function);
  regs.SetAL(argument);
  regs.DX = 0;
  driver.Call(regs);
}

// Input: what the door sends (sized), then what the client sends (the rest).
void TelnetLine(FuzzInput& input) {
  const std::string to_client = input.Sized();
  const std::string from_client = input.Rest();

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("socketpair");
  const int door_end = ends[0];
  const int client = ends[1];
  ::setenv("ULD_FOSSIL_0", ("telnet:fd:" + std::to_string(door_end)).c_str(), 1);
  std::unique_ptr<platform::FossilDriver> driver = platform::OpenHostFossilDriver();
  platform::Registers regs;
  Call(*driver, regs, platform::kFossilInitialise);
  FUZZ_CHECK(regs.AX == platform::kFossilSignature, "the telnet port did not initialise");
  const std::string offers = Drain(client);

  // The door's side: every byte goes out, 0xFF doubled. The client reads as the door sends: a
  // transmit waits for room, as a FOSSIL's does, and a socket pair has room for only a few
  // dozen sends that nobody reads, however small they are.
  std::string sent;
  for (char c : to_client) {
    Call(*driver, regs, platform::kFossilTransmit, static_cast<std::uint8_t>(c));
    sent += Drain(client);
  }
  std::string doubled;
  for (char c : to_client) {
    doubled += c;
    if (static_cast<std::uint8_t>(c) == kIac) doubled += c;
  }
  // The driver sends through its transmit buffer's thread: what is still buffered goes out
  // before the client reads the rest.
  Call(*driver, regs, platform::kFossilFlushOutput);
  sent += Drain(client);
  FUZZ_CHECK(sent == doubled, "sent " + Show(sent) + ", expected " + Show(doubled));

  // The client's side: everything it sends is read by the door through status and receive.
  for (std::size_t at = 0; at < from_client.size();) {
    const ssize_t n =
        ::send(client, from_client.data() + at, from_client.size() - at, MSG_NOSIGNAL);
    if (n <= 0) Fail("send to the door's end");
    at += static_cast<std::size_t>(n);
  }
  std::string received;
  std::string answers;  // read as they come, for the same reason
  for (;;) {
    Call(*driver, regs, platform::kFossilGetStatus);
    answers += Drain(client);
    FUZZ_CHECK(regs.AX & platform::kFossilCarrier, "the carrier dropped on an open connection");
    if (!(regs.AX & platform::kFossilInputWaiting)) break;
    Call(*driver, regs, platform::kFossilReceive);
    answers += Drain(client);
    FUZZ_CHECK(regs.AH() == 0, "receive answered AH " + std::to_string(regs.AH()));
    received += static_cast<char>(regs.AL());
    FUZZ_CHECK(received.size() <= from_client.size(), "more bytes received than sent");
  }
  std::size_t negotiations = 0;
  const std::string expected = DataOf(from_client, negotiations);
  FUZZ_CHECK(received == expected, "received " + Show(received) + ", expected " + Show(expected));

  // The answers: whole commands, one per negotiation at most, agreeing only to what the door
  // offers (binary, echo and suppress-go-ahead from its side; binary and suppress-go-ahead
  // from the client's).
  answers += Drain(client);
  FUZZ_CHECK(answers.size() % 3 == 0 && answers.size() / 3 <= negotiations,
             "answers " + Show(answers) + " to " + std::to_string(negotiations) + " negotiations");
  for (std::size_t i = 0; i < answers.size(); i += 3) {
    const auto iac = static_cast<std::uint8_t>(answers[i]);
    const auto verb = static_cast<std::uint8_t>(answers[i + 1]);
    const auto option = static_cast<std::uint8_t>(answers[i + 2]);
    FUZZ_CHECK(iac == kIac && verb >= kWill && verb <= kDont, "answer " + Show(answers));
    if (verb == kWill) FUZZ_CHECK(option == 0 || option == 1 || option == 3, Show(answers));
    if (verb == kDo) FUZZ_CHECK(option == 0 || option == 3, Show(answers));
  }
  FUZZ_CHECK(offers.size() % 3 == 0 && offers.size() <= 15, "offers " + Show(offers));

  Call(*driver, regs, platform::kFossilDeinitialise);
  driver.reset();
  ::close(door_end);
  ::close(client);
}

}  // namespace

std::vector<std::string> Seeds() {
  auto iac = [](std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
  };
  return {
      SeedWriter().Sized("Hello\n\r").Rest("abc\r\ndef\r").bytes(),
      SeedWriter()
          .Sized(iac({255, 1, 255}))
          .Rest(iac({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 1}) + "x" +
                iac({255, 254, 1, 255, 252, 0}))
          .bytes(),
      SeedWriter()
          .Sized("")
          .Rest(iac({255, 250, 24, 0}) + "VT100" + iac({255, 255, 255, 240}) + "after" +
                iac({255, 255, 13, 0, 13, 255, 241, 10, 65}))
          .bytes(),
      SeedWriter().Sized("").Rest(iac({255, 253, 31, 255, 251, 24, 255, 244, 255})).bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::TelnetLine)
