// The FOSSIL port: every request the door makes of the FOSSIL driver, on the port
// FossilPortNumber, through the one register record FossilRegisters (both run state). Each request
// puts the function in AH, the port in DX and, where the function takes one, the argument in
// AL; every other register keeps what the request before left in it. None of them reports a
// driver error. A request that depends on carrier makes its own status call first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "door/door.h"

namespace door {

// The FOSSIL line code for `rate`: 8 data bits, no parity, 1 stop bit, and the rate in the top
// three bits (300 to 38400). Nothing for a rate that FOSSIL has no code for.
std::optional<std::uint8_t> FossilLineCode(std::uint16_t rate);

// Function 00h with the line code of `rate`; no request at all for a rate without a code, so
// that the line keeps its rate.
void FossilSetRate(Door& door, std::uint16_t rate);
// Function 01h with `c`, only while FossilCarrier is true; without carrier `c` is dropped.
void FossilSendChar(Door& door, std::uint8_t c);
// A byte from the caller: up to ten status calls in a row for waiting input, then, only with
// carrier, function 02h. False with c = 0 when there is no input or no carrier (the byte then
// stays in the driver).
bool FossilReceiveChar(Door& door, std::uint8_t& c);
// Function 03h: the status word.
std::uint16_t FossilStatus(Door& door);
// Status bit 0100h: input is waiting.
bool FossilInputReady(Door& door);
// Status bit 4000h: everything handed to the driver has been sent.
bool FossilOutputEmpty(Door& door);
// Status bit 0080h: carrier detect.
bool FossilCarrier(Door& door);
// Function 04h without a break-flag address: the driver's revision (BH) when it answered
// 1954h in AX, else 0 (no driver).
std::uint8_t FossilInit(Door& door);
// Function 05h.
void FossilDeinit(Door& door);
// Function 09h, only with carrier.
void FossilPurgeOutput(Door& door);
// Function 0Ah, only with carrier.
void FossilPurgeInput(Door& door);
// FossilSendChar for each character of `text` (at most 255), first to last.
void FossilSendText(Door& door, std::string_view text);

}  // namespace door
