// The FOSSIL serial driver: the functions 00h to 0Ah of the FOSSIL interface, reached through
// the register record. AH holds the function, DX the port (0 = COM1, high byte 0), AL the
// argument where the function has one; the driver's answer is written back into the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/registers.h"

namespace platform {

// FOSSIL function numbers (AH).
enum FossilFunction : std::uint8_t {
  kFossilSetRate = 0x00,       // AL = line code; answers the status in AX
  kFossilTransmit = 0x01,      // AL = byte, waits for room; answers the status in AX
  kFossilReceive = 0x02,       // waits for a byte; AL = byte, AH = 0
  kFossilGetStatus = 0x03,     // AX = status bits below
  kFossilInitialise = 0x04,    // AX = 1954h, BH = revision, BL = highest function
  kFossilDeinitialise = 0x05,  // releases the port; the line is not hung up
  kFossilSetDtr = 0x06,        // AL = 1 raise, 0 lower
  kFossilTimerInfo = 0x07,     // AL = timer interrupt, AH = ticks a second, DX = ms a tick
  kFossilFlushOutput = 0x08,   // waits until everything has been sent
  kFossilPurgeOutput = 0x09,   // drops what has not been sent yet
  kFossilPurgeInput = 0x0A,    // drops what has been received and not read
};

// Status bits (function 03h, also answered by 00h and 01h).
enum FossilStatusBit : std::uint16_t {
  kFossilAlwaysSet = 0x0008,     // AL bit 3, set by every FOSSIL
  kFossilCarrier = 0x0080,       // carrier detect
  kFossilInputWaiting = 0x0100,  // the receive buffer holds a byte
  kFossilRoom = 0x2000,          // the transmit buffer has room
  kFossilOutputEmpty = 0x4000,   // everything handed to the driver has been sent
};

// The answer of an initialisation that found its port.
inline constexpr std::uint16_t kFossilSignature = 0x1954;
inline constexpr std::uint8_t kFossilRevision = 5;
inline constexpr std::uint8_t kFossilHighestFunction = kFossilPurgeInput;

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One FOSSIL call. Functions the driver does not know leave the record as it was; so does
  // an initialisation whose port cannot be had (AX is then not 1954h).
  virtual void Call(Registers& regs) = 0;
};

// The host's FOSSIL driver. Port n is the endpoint named by ULD_FOSSIL_n, read when the port
// is initialised:
//   a device path (default /dev/ttyS<n>)  a serial line or pty, opened and set up by termios;
//                                        carrier is DCD, on a pty the other side being open
//   fd:N                                 descriptor N inherited from the BBS (socket or tty);
//                                        carrier is "the peer has not closed"
//   telnet:fd:N                          the same, speaking telnet on the wire; bound at its
//                                        first call (the negotiation is offered then, before
//                                        any child runs)
// De-initialisation never hangs up: HUPCL is cleared on every tty the driver opens, a device
// it opened is closed, an inherited descriptor stays open and inheritable. A telnet connection
// is relayed instead (TelnetRelay): the child gets a clean 8-bit stream at the same descriptor
// number until the port is initialised again.
// While status polls keep finding nothing to read, a status call waits a little (up to 50 ms)
// for the endpoint or the host keyboard before it answers, so that a polling loop does not
// burn a CPU. The answers and their order are the same as without the wait.
std::unique_ptr<FossilDriver> OpenHostFossilDriver();

// The host descriptors that ULD_FOSSIL_n settings name (fd:N, telnet:fd:N), for any port:
// the connection a child program (Bimodem) must inherit to drive the line itself.
std::vector<int> InheritedPortHandles();

// Holds every descriptor number that a ULD_FOSSIL_n setting names and that is not open when the
// program starts (on /dev/null, closed on exec), so that no descriptor the program opens itself
// ever takes a number meant for the BBS's connection. Called first thing in main.
void ReserveInheritedPortHandles();

// Why FOSSIL port `number` cannot be the caller's line, naming the port and the setting to fix;
// empty when it can be. fd:N must be a socket, tty or pipe that was open when the program
// started; a device must open as a tty; with ULD_FOSSIL_n unset, the default device must have a
// serial port behind it.
std::string FossilPortProblem(std::uint8_t number);

}  // namespace platform
