// A telnet node on the loopback for end-to-end tests, as a BBS's listener would be: a client
// (netkit telnet) connects to client_port(), and the door gets the connection that its own
// listener accepted. Between the two a tap passes every byte on and keeps what went each way,
// as it was on the wire.
#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

class TelnetNode {
 public:
  TelnetNode();
  ~TelnetNode();
  TelnetNode(const TelnetNode&) = delete;
  TelnetNode& operator=(const TelnetNode&) = delete;

  // The loopback port the client connects to; 0 when the node could not listen.
  int client_port() const { return client_port_; }
  // Waits up to `timeout_ms` for the client's connection and answers the door's end of it: an
  // accepted TCP socket, close-on-exec, for the test to hand to the door. -1 when none came.
  int AcceptDoorConnection(int timeout_ms);
  // Closes the node's own copy of the door's end, once the door holds it.
  void CloseDoorConnection();
  // The bytes that went to the client, and to the door, so far.
  std::string ToClient();
  std::string ToDoor();

 private:
  void Tap();

  int client_listener_ = -1;
  int door_listener_ = -1;
  int client_port_ = 0;
  int door_port_ = 0;
  int door_connection_ = -1;
  int stop_[2] = {-1, -1};
  std::thread tap_;
  std::mutex mutex_;
  std::string to_client_;
  std::string to_door_;
};

}  // namespace testing_support
