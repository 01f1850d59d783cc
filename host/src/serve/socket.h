// The socket operations the loopback server needs, implemented once per platform
// (host/src/posix/socket.cpp with BSD sockets, host/src/win/socket.cpp with Winsock).
// Sockets handed out here never block: callers wait with wait_ready first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result.h"

namespace velarix::serve {

// A socket as the platform names it (a descriptor, a SOCKET).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

struct Listener {
  SocketHandle handle = kNoSocket;
  std::uint16_t port = 0;
};

// Binds 127.0.0.1:port (0 = any free port) exclusively and listens.
Result<Listener> listen_loopback(std::uint16_t port);

enum class AcceptFailure {
  Retry,      // the client went away, or a signal: try again
  Exhausted,  // out of descriptors for now: try again shortly
  Fatal,      // the listener is unusable (or was woken to stop)
};
struct Accepted {
  SocketHandle handle = kNoSocket;
  AcceptFailure failure = AcceptFailure::Retry;  // when handle is kNoSocket
};
Accepted accept_client(SocketHandle listener);

enum class Readiness { Read, Write };
// True once `socket` can be read from or written to (or has failed: the next call
// says how); false when `wait` passed first.
bool wait_ready(SocketHandle socket, Readiness readiness, std::chrono::milliseconds wait);

// Bytes moved; 0 from receive when the peer has finished; kAgain when nothing could
// be moved now; kBroken when the connection failed.
inline constexpr long kAgain = -1;
inline constexpr long kBroken = -2;
long receive_some(SocketHandle socket, std::span<char> into);
long send_some(SocketHandle socket, std::span<const char> data);

// Small answers go out at once.
void no_delay(SocketHandle socket);
// Our side is done sending.
void finish_sending(SocketHandle socket);
// Makes a listener's waiters return promptly (stop()); where the platform has no such
// wake, they notice on their next tick.
void wake_listener(SocketHandle listener);
void close_socket(SocketHandle socket);

}  // namespace velarix::serve
