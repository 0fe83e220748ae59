#include "door/comm/fossil_port.h"

#include "common/text.h"
#include "platform/line/fossil.h"

namespace door {
namespace {

// Back-to-back status calls that FossilReceiveChar makes before it gives up.
constexpr int kReceivePolls = 10;

// Fills AH and DX (and nothing else) and calls the driver.
void Request(Door& door, std::uint8_t function) {
  door.run().FossilRegisters.SetAH(function);
  door.run().FossilRegisters.DX = door.run().FossilPortNumber;
  door.CallFossil();
}

void Request(Door& door, std::uint8_t function, std::uint8_t al) {
  door.run().FossilRegisters.SetAL(al);
  Request(door, function);
}

}  // namespace

std::optional<std::uint8_t> FossilLineCode(std::uint16_t rate) {
  switch (rate) {
    case 300:
      return 0x43;
    case 600:
      return 0x63;
    case 1200:
      return 0x83;
    case 2400:
      return 0xA3;
    case 4800:
      return 0xC3;
    case 9600:
      return 0xE3;
    case 19200:
      return 0x03;
    case 38400:
      return 0x23;
    default:
      return std::nullopt;
  }
}

void FossilSetRate(Door& door, std::uint16_t rate) {
  // A rate FOSSIL has no code for (57600, 115200 and up) is a locked port: the line stays at
  // the rate the BBS gave it. Any code sent instead would set the caller's line wrong.
  if (std::optional<std::uint8_t> code = FossilLineCode(rate)) {
    Request(door, platform::kFossilSetRate, *code);
  }
}

void FossilSendChar(Door& door, std::uint8_t c) {
  if (FossilCarrier(door)) Request(door, platform::kFossilTransmit, c);
}

bool FossilReceiveChar(Door& door, std::uint8_t& c) {
  c = 0;
  bool waiting = false;
  for (int i = 0; i < kReceivePolls && !waiting; ++i) waiting = FossilInputReady(door);
  if (!waiting || !FossilCarrier(door)) return false;
  Request(door, platform::kFossilReceive);
  c = door.run().FossilRegisters.AL();
  return true;
}

std::uint16_t FossilStatus(Door& door) {
  Request(door, platform::kFossilGetStatus);
  return door.run().FossilRegisters.AX;
}

bool FossilInputReady(Door& door) {
  return (FossilStatus(door) & platform::kFossilInputWaiting) != 0;
}

bool FossilOutputEmpty(Door& door) {
  return (FossilStatus(door) & platform::kFossilOutputEmpty) != 0;
}

bool FossilCarrier(Door& door) {
  return (FossilStatus(door) & platform::kFossilCarrier) != 0;
}

std::uint8_t FossilInit(Door& door) {
  Request(door, platform::kFossilInitialise);
  return door.run().FossilRegisters.AX == platform::kFossilSignature
             ? door.run().FossilRegisters.BH()
             : 0;
}

void FossilDeinit(Door& door) {
  Request(door, platform::kFossilDeinitialise);
}

void FossilPurgeOutput(Door& door) {
  if (FossilCarrier(door)) Request(door, platform::kFossilPurgeOutput);
}

void FossilPurgeInput(Door& door) {
  if (FossilCarrier(door)) Request(door, platform::kFossilPurgeInput);
}

void FossilSendText(Door& door, std::string_view text) {
  for (char c : common::Cut(text, 255)) FossilSendChar(door, static_cast<std::uint8_t>(c));
}

}  // namespace door
