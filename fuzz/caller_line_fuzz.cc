// The caller's keys through the line editor (ReadCallerLine), from the caller's modem and the
// sysop's keyboard, with the carrier dropping at any moment: the line, the echo to the caller
// and the local console are what the editing rules give for the keys in the order they came.
// In particular the line never exceeds 77 characters unless the initial text was longer, and
// only printable characters are ever added to it.
#include <deque>
#include <string>
#include <vector>

#include "door/comm/caller_console.h"
#include "fuzz/fuzz_support.h"

namespace fuzzing {
namespace {

constexpr std::uint8_t kLocalMode = 0x01;

enum class EventKind { kKey, kExtendedKey, kCallerByte, kCarrierDrop };
struct Event {
  EventKind kind;
  std::uint8_t value;
};

// What the rules give: the line (or the carrier-lost text), what the caller receives and what
// the local console shows.
struct Outcome {
  std::string line;
  bool lost = false;
  std::string sent;
  std::string shown;
};

Outcome Expected(const std::string& initial, const std::vector<Event>& events, bool local) {
  Outcome o;
  std::string text = initial.substr(0, 255);
  if (!local) o.sent = text;
  o.shown = text;
  for (const Event& e : events) {
    if (e.kind == EventKind::kCarrierDrop) {
      if (local) continue;
      o.line = door::CarrierLostText;
      o.lost = true;
      return o;
    }
    if (e.kind == EventKind::kExtendedKey) continue;
    const std::uint8_t key = e.value;
    if (key == 8 || key == 127) {
      if (text.empty()) continue;
      text.pop_back();
      if (!local) o.sent += static_cast<char>(key);
      o.shown += "\b \b";
    } else if (key == 13 || key == 10) {
      if (!local) o.sent += "\n\r";
      o.shown += "\n\r";
      o.line = text;
      return o;
    } else if (key >= 32 && key <= 126 && text.size() < door::kCallerLineLength) {
      text += static_cast<char>(key);
      if (!local) o.sent += static_cast<char>(key);
      o.shown += static_cast<char>(key);
    }
  }
  Fail("the events end in Enter");
}

// Input: flags, the initial text (sized), then events of two bytes each: the kind (0 a key at
// the local keyboard, 1 an extended key there, 2 a byte from the caller, 3 the carrier drops)
// and the key. Enter at the local keyboard follows the last event. Each event happens at a
// FOSSIL status call that finds both the keyboard and the driver's input empty, so the door
// sees the keys in the order of the input.
void EditLine(FuzzInput& input) {
  const std::uint8_t flags = input.Byte();
  const bool local = flags & kLocalMode;
  const std::string initial = input.Sized();
  std::vector<Event> events;
  while (!input.empty()) {
    const auto kind = static_cast<EventKind>(input.Byte() % 4);
    events.push_back(Event{kind, input.Byte()});
  }
  events.push_back(Event{EventKind::kKey, 13});

  auto door = PreparedDoor();
  door->run().LocalMode = local;
  door->run().FossilPortNumber = 0;
  testing_support::CallerFixture& world = World();
  std::size_t next = 0;
  world.fossil.before_call = [&](const platform::Registers& regs) {
    if (regs.AH() != platform::kFossilGetStatus || !world.keyboard.keys.empty() ||
        !world.fossil.input.empty()) {
      return;
    }
    while (next < events.size()) {
      const Event e = events[next++];
      switch (e.kind) {
        case EventKind::kKey:
          world.keyboard.keys.push_back(e.value);
          return;
        case EventKind::kExtendedKey:
          world.keyboard.Extended(e.value);
          return;
        case EventKind::kCallerByte:
          world.fossil.input.push_back(e.value);
          return;
        case EventKind::kCarrierDrop:
          if (local) continue;  // the sysop's line does not hang on the carrier
          world.fossil.carrier = false;
          return;
      }
    }
  };
  world.console_output->clear();
  const door::CallerLine got = door::ReadCallerLine(*door, initial);
  world.fossil.before_call = nullptr;

  const Outcome expected = Expected(initial, events, local);
  const std::string line(got.text.view());
  FUZZ_CHECK(got.carrier_lost == expected.lost && line == expected.line,
             "line " + Show(line) + (got.carrier_lost ? " (lost)" : "") + ", expected " +
                 Show(expected.line) + (expected.lost ? " (lost)" : ""));
  if (!got.carrier_lost) {
    const std::string start = initial.substr(0, 255);
    FUZZ_CHECK(line.size() <= std::max(start.size(), door::kCallerLineLength), Show(line));
    std::size_t same = 0;
    while (same < line.size() && same < start.size() && line[same] == start[same]) ++same;
    for (std::size_t i = same; i < line.size(); ++i) {
      FUZZ_CHECK(line[i] >= 32 && line[i] <= 126, "added " + Show(line.substr(i, 1)));
    }
  }
  FUZZ_CHECK(*world.console_output == expected.shown,
             "console " + Show(*world.console_output) + ", expected " + Show(expected.shown));
  const std::string& sent = world.fossil.transmitted;
  // Whatever was to be sent after the carrier dropped is lost on the way.
  const bool complete = world.fossil.carrier || local;
  FUZZ_CHECK(complete ? sent == expected.sent : expected.sent.starts_with(sent),
             "sent " + Show(sent) + ", expected " + Show(expected.sent));
  door->run().LocalMode = true;
  FinishRun(*door);
}

}  // namespace

std::vector<std::string> Seeds() {
  auto keys = [](std::uint8_t kind, std::string_view text) {
    std::string events;
    for (char c : text) {
      events += static_cast<char>(kind);
      events += c;
    }
    return events;
  };
  return {
      // a, b, c, Backspace, d, Enter from the caller.
      SeedWriter().Byte(0).Sized("").Rest(keys(2, "abc\bd\r")).bytes(),
      SeedWriter()
          .Byte(kLocalMode)
          .Sized("")
          .Rest(keys(0,
                     "abc\x7f"
                     "d\r"))
          .bytes(),
      SeedWriter().Byte(0).Sized("").Rest(keys(2, "\b") + keys(0, "x") + keys(2, "\ty")).bytes(),
      SeedWriter().Byte(0).Sized("").Rest(keys(2, std::string(80, 'k'))).bytes(),
      SeedWriter().Byte(0).Sized(std::string(80, 'i')).Rest(keys(2, "jj\b\b\b\b\bkkk")).bytes(),
      SeedWriter().Byte(0).Sized("").Rest(keys(1, "\x48") + keys(0, "a") + keys(2, "\r\n")).bytes(),
      SeedWriter().Byte(0).Sized("start").Rest(keys(2, "ab") + keys(3, "x") + keys(2, "c")).bytes(),
      SeedWriter().Byte(kLocalMode).Sized("").Rest(keys(3, "x") + keys(2, "ok")).bytes(),
  };
}

}  // namespace fuzzing

FUZZ_TARGET(fuzzing::EditLine)
