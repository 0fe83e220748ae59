#include "door/comm/caller_console.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/text.h"
#include "door/activity_log.h"
#include "door/comm/fossil_port.h"
#include "platform/process/environment.h"
#include "platform/process/signals.h"
#include "platform/text/ascii.h"

namespace door {
namespace {

using platform::kBackspace;
using platform::kCarriageReturn;
using platform::kDelete;
using platform::kLineFeed;
constexpr std::string_view kRubOut = "\b \b";
constexpr std::string_view kCallerLineEnd = "\n\r";
// How long the caller may leave the line idle when ULD_IDLE_SECONDS does not say.
constexpr std::int64_t kDefaultIdleSeconds = 300;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How long the caller may leave the line idle: ULD_IDLE_SECONDS (0: without end), read once a
// line rather than at every key, which a caller typing a flood would make costly.
std::int64_t IdleSeconds() {
  std::int64_t idle = kDefaultIdleSeconds;
  if (std::optional<std::string> setting = platform::GetEnv("ULD_IDLE_SECONDS")) {
    std::int32_t value = 0;
    if (common::ConvertNumber(*setting, value) && value >= 0) idle = value;
  }
  return idle;
}

// The moment (NowMs) at which a line is given up: `idle` seconds after the caller's last key
// (0: never), and never past the caller's time left. Nothing when neither applies.
std::optional<std::int64_t> IdleDeadline(const RunState& r, std::int64_t idle) {
  std::optional<std::int64_t> deadline;
  if (idle > 0) deadline = NowMs() + idle * 1000;
  if (r.TimeLeft > 0 && r.StartedMs != 0) {
    const std::int64_t time_up = r.StartedMs + std::int64_t{r.TimeLeft} * 60 * 1000;
    if (!deadline || time_up < *deadline) deadline = time_up;
  }
  return deadline;
}

}  // namespace

void WriteCallerText(Door& door, std::string_view text) {
  text = common::Cut(text, 255);
  if (!door.run().LocalMode) FossilSendText(door, text);
  WriteLocalText(door, text);
}

void WriteLocalText(Door& door, std::string_view text) {
  door.console().Write(text);
}

bool ReadCallerKey(Door& door, std::uint8_t& key) {
  key = 0;
  platform::Keyboard* keyboard = door.keyboard();
  if (keyboard && keyboard->KeyPressed()) {
    key = keyboard->ReadKey();
    // The rest of an extended key (its scan code) and whatever came with it is dropped.
    if (key == 0) {
      while (keyboard->KeyPressed()) keyboard->ReadKey();
    }
    return true;
  }
  return FossilReceiveChar(door, key);
}

CallerLine ReadCallerLine(Door& door, std::string_view initial) {
  CallerLine line;
  line.text = initial;
  std::string text(line.text.view());
  RunState& r = door.run();
  const bool local = r.LocalMode;
  WriteCallerText(door, text);
  const std::int64_t idle = IdleSeconds();
  std::optional<std::int64_t> give_up = local ? std::nullopt : IdleDeadline(r, idle);
  for (;;) {
    if (platform::StopSignalled()) {
      line.text = text;
      line.stopped = true;
      return line;
    }
    if (!local && !r.CallerIdle && give_up && NowMs() >= *give_up) {
      // A caller who leaves the line idle (or whose time is up) must not hold the node: from
      // here on the run goes on as after carrier loss.
      r.CallerIdle = true;
      LogActivity(door, "ULD: caller idle, taken as carrier lost");
    }
    if (!local && (r.CallerIdle || !FossilCarrier(door))) {
      line.text = CarrierLostText;
      line.carrier_lost = true;
      return line;
    }
    std::uint8_t key = 0;
    if (!ReadCallerKey(door, key)) continue;
    if (!local) give_up = IdleDeadline(r, idle);
    if (key == kBackspace || key == kDelete) {
      if (text.empty()) continue;
      text.pop_back();
      if (!local) FossilSendChar(door, key);
      WriteLocalText(door, kRubOut);
    } else if (key == kCarriageReturn || key == kLineFeed) {
      if (!local) FossilPurgeInput(door);
      WriteCallerText(door, kCallerLineEnd);
      line.text = text;
      return line;
    } else if (key >= 32 && key <= 126) {
      if (text.size() >= kCallerLineLength) continue;
      text += static_cast<char>(key);
      if (!local) FossilSendChar(door, key);
      WriteLocalText(door, std::string_view(text).substr(text.size() - 1));
    }
  }
}

}  // namespace door
