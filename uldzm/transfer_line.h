// The caller's line as a transfer program (uldzm) finds it: the port after "/L" on its command
// line, named by ULD_FOSSIL_<n> as the door's FOSSIL driver names it, turned into one descriptor
// that a peer program (lrzsz) can read and write as a clean 8-bit stream.
#pragma once

#include <string>

#include "platform/dos_error.h"
#include "platform/line/telnet.h"
#include "platform/line/telnet_relay.h"

namespace uldzm {

class TransferLine {
 public:
  TransferLine() = default;
  ~TransferLine();
  TransferLine(const TransferLine&) = delete;
  TransferLine& operator=(const TransferLine&) = delete;

  // Opens FOSSIL port `port` (0 = COM1), endpoint ULD_FOSSIL_<port>:
  //   a device path (default /dev/ttyS<port>)  opened here, raw, HUPCL cleared (closing it never
  //                                           hangs up the caller);
  //   fd:N                                    descriptor N as it was inherited;
  //   telnet:fd:N                             the door relays its telnet connection while its
  //                                           transfer program runs, so N is already a clean
  //                                           stream (a socket pair); when N is the network
  //                                           connection itself (uldzm started without the
  //                                           door), the telnet side is spoken here: negotiation
  //                                           offered, relayed as the door relays it.
  // Fails with kGeneralFailure for a descriptor that is not open, or the error of the device.
  platform::Status Open(int port);
  // The line's descriptor; -1 before Open succeeded.
  int fd() const { return fd_; }
  // What Open found, for messages: "fd:5", "/dev/ttyS0", "telnet:fd:5 (relayed)".
  const std::string& endpoint() const { return endpoint_; }

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::string endpoint_;
  platform::TelnetSide telnet_;
  platform::TelnetRelay relay_;
};

}  // namespace uldzm
