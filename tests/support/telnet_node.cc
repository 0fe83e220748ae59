/*
 * Relays a TCP connection between a client and the door and keeps a copy of each direction. The
 * constructor opens two listeners and starts the Tap thread, which waits for the client and then
 * connects to the door's listener itself. AcceptDoorConnection picks up that second connection for
 * the test. The two byte logs are shared between the threads under mutex_, and a byte in the stop_
 * pipe ends the thread.
 */
#include "tests/support/telnet_node.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

// A loopback listener on a port the kernel picks; -1 on failure.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, which lets the kernel choose one; getsockname then writes
  // the chosen port back into the same structure.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int AcceptWithin(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace

TelnetNode::TelnetNode() {
  client_listener_ = Listen(client_port_);
  door_listener_ = Listen(door_port_);
  if (client_listener_ < 0 || door_listener_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    client_port_ = 0;
    return;
  }
  // The thread starts last, when the listeners and the pipe it uses are in place. After a failed
  // setup there is no thread to join.
  tap_ = std::thread(&TelnetNode::Tap, this);
}

TelnetNode::~TelnetNode() {
  if (tap_.joinable()) {
    const char stop = 's';
    if (::write(stop_[1], &stop, 1) != 1) {
    }
    // The thread must have ended before its descriptors are closed, or it could poll numbers
    // already reused for something else.
    tap_.join();
  }
  CloseDoorConnection();
  for (int fd : {client_listener_, door_listener_, stop_[0], stop_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

int TelnetNode::AcceptDoorConnection(int timeout_ms) {
  // A second call drops the connection from the first, so the node holds at most one.
  CloseDoorConnection();
  door_connection_ = AcceptWithin(door_listener_, timeout_ms);
  return door_connection_;
}

void TelnetNode::CloseDoorConnection() {
  if (door_connection_ >= 0) ::close(door_connection_);
  door_connection_ = -1;
}

std::string TelnetNode::ToClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  return to_client_;
}

std::string TelnetNode::ToDoor() {
  std::lock_guard<std::mutex> lock(mutex_);
  return to_door_;
}

void TelnetNode::Tap() {
  // The client's connection, then one of the tap's own to the door's listener.
  pollfd first[2] = {{client_listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  // Watching the pipe as well lets the destructor end a node to which no client ever connected.
  if (::poll(first, 2, -1) <= 0 || (first[1].revents & POLLIN)) return;
  const int client = ::accept4(client_listener_, nullptr, nullptr, SOCK_CLOEXEC);
  const int door = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(door_port_));
  // The connection completes in the listener's queue, so this does not wait for the test to call
  // AcceptDoorConnection.
  if (client < 0 || door < 0 ||
      ::connect(door, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (client >= 0) ::close(client);
    if (door >= 0) ::close(door);
    return;
  }
  bool client_open = true;
  bool door_open = true;
  char buffer[4096];
  while (client_open || door_open) {
    // poll ignores an entry of -1. A side that has closed would otherwise report ready at every
    // turn and keep the loop spinning.
    pollfd p[3] = {{client_open ? client : -1, POLLIN, 0},
                   {door_open ? door : -1, POLLIN, 0},
                   {stop_[0], POLLIN, 0}};
    if (::poll(p, 3, -1) < 0) break;
    if (p[2].revents & POLLIN) break;
    for (int side = 0; side < 2; ++side) {
      // A hang-up also leads to a read, which fetches bytes still queued before it reports the
      // end.
      if ((p[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const int from = side == 0 ? client : door;
      const int to = side == 0 ? door : client;
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) {
        // One side has closed: the other is told, as a TCP proxy does.
        ::shutdown(to, SHUT_WR);
        (side == 0 ? client_open : door_open) = false;
        continue;
      }
      {
        // Bytes are logged before they are passed on, so a receiver's reaction cannot come ahead
        // of the log. The lock is released before send, which may block.
        std::lock_guard<std::mutex> lock(mutex_);
        (side == 0 ? to_door_ : to_client_).append(buffer, static_cast<std::size_t>(n));
      }
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t m =
            ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        // send may take only part of the block, hence the loop. A receiver that has gone ends it
        // with an error, not with SIGPIPE.
        if (m <= 0) break;
        sent += m;
      }
    }
  }
  ::close(client);
  ::close(door);
}

}  // namespace testing_support
