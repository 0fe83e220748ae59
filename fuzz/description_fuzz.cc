// Bimodem's description file (BIMODEM.DES): the description found for an arrived file is that
// of the first whole received-file record whose stored name ends in the arrived name, cut to
// 77 characters and without control characters; the question built on it gives a description
// of 10 to 77 characters, or the carrier-lost text.
#include <string>
#include <vector>

#include "door/comm/caller_console.h"
#include "door/transfer/bimodem/find_bimodem_description.h"
#include "door/upload/description.h"
#include "fuzz/fuzz_support.h"

namespace fuzzing {
namespace {

constexpr std::uint8_t kPrivateUploads = 0x01;

std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
  return text.substr(start);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string ExpectedDescription(const std::string& des, const std::string& name) {
  for (std::size_t at = 0; at + door::kDesRecordSize <= des.size(); at += door::kDesRecordSize) {
    const std::string record = des.substr(at, door::kDesRecordSize);
    if (record[door::kDesDirection] != 'R' && record[door::kDesDirection] != 'r') continue;
    std::string stored = Upper(Trimmed(record.substr(door::kDesFileName, door::kDesFieldSize)));
    const std::size_t cut = stored.find_last_of("\\:");
    if (cut != std::string::npos) stored = stored.substr(cut + 1);
    if (stored != name) continue;
    std::string text =
        Trimmed(record.substr(door::kDesDescription, door::kDesFieldSize)).substr(0, 77);
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 32 || u == 127) c = ' ';
    }
    return text;
  }
  return "";
}

// Input: flags, the arrived name (sized; taken in upper case, at most 12 characters),
// BIMODEM.DES (sized), then what the caller types when asked (the rest); the carrier drops
// when the caller has typed everything.
void FindDescription(FuzzInput& input) {
  const std::uint8_t flags = input.Byte();
  const std::string name = Upper(input.Sized().substr(0, 12));
  const std::string des = input.Sized();
  const std::string typed = input.Rest();

  auto door = PreparedDoor();
  door::RunState& r = door->run();
  const door::BimodemWorkFiles& files = testing_support::BimodemFiles(*door);
  PutFile(files.BimodemDesFile.view(), des);

  const std::string expected = ExpectedDescription(des, name);
  const std::string found = door::FindBimodemDescription(files, name);
  FUZZ_CHECK(found == expected, "found " + Show(found) + ", expected " + Show(expected));
  const std::string unattended = door::UnattendedDescription(*door, name);
  FUZZ_CHECK(unattended == (expected.empty() ? std::string(door::CarrierLostText) : expected),
             Show(unattended));

  // The question, to a remote caller.
  testing_support::CallerFixture& world = World();
  r.LocalMode = false;
  r.PrivateUploads = flags & kPrivateUploads;
  r.AnsiColour = true;
  r.BaudRate = 2400;
  door->run().FossilPortNumber = 0;
  for (char c : typed) world.fossil.input.push_back(static_cast<std::uint8_t>(c));
  world.fossil.before_call = [&world](const platform::Registers& regs) {
    if (regs.AH() == platform::kFossilGetStatus && world.fossil.input.empty()) {
      world.fossil.carrier = false;
    }
  };
  const std::string answer = door::AskDescription(*door, name);
  FUZZ_CHECK(answer == door::CarrierLostText || (answer.size() >= door::kShortestDescription &&
                                                 answer.size() <= door::kDescriptionLength),
             "answer " + Show(answer));
  world.fossil.before_call = nullptr;
  r.LocalMode = true;
  FinishRun(*door);
}

// A BIMODEM.DES record as the tests write it.
std::string DesRecord(char direction, std::string_view name, std::string_view description) {
  std::string record(door::kDesRecordSize, ' ');
  record.replace(0, 8, "19900307");
  record[door::kDesDirection] = direction;
  record.replace(door::kDesFileName, name.size(), name);
  record.replace(door::kDesDescription, description.size(), description);
  return record;
}

}  // namespace

std::vector<std::string> Seeds() {
  const std::string des = DesRecord('S', "NEW.ZIP", "sent, not received") +
                          DesRecord('r', "c:\\up\\new.zip", "A new game for everyone") +
                          DesRecord('R', "NEW.ZIP", "second record");
  return {
      SeedWriter().Byte(0).Sized("NEW.ZIP").Sized(des).Rest("\r").bytes(),
      SeedWriter()
          .Byte(kPrivateUploads)
          .Sized("LONG.ARJ")
          .Sized(DesRecord('R', "LONG.ARJ", std::string(80, 'd')))
          .Rest("\b\b\bxyz\r")
          .bytes(),
      SeedWriter()
          .Byte(0)
          .Sized("X.ZIP")
          .Sized(des.substr(0, 300))
          .Rest("short\rlonger now\r")
          .bytes(),
      SeedWriter()
          .Byte(0)
          .Sized("TAB.ZIP")
          .Sized(DesRecord('R', "D:TAB.ZIP", "\x01tab\there\x7f and more"))
          .Rest("")
          .bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::FindDescription)
