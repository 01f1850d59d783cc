// The loopback server's sockets with Winsock.
#include "serve/socket.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <mutex>

#include "win/text.h"

namespace velarix::serve {

namespace {

SOCKET sock_of(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

// Winsock is started once per process, before the first socket, and kept.
bool started() {
  // The initializer runs once even when several threads arrive together. Its result is kept, so a
  // failed start is not tried again.
  static const bool ok = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

bool set_nonblocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

Result<Listener> listen_loopback(std::uint16_t port) {
  if (!started()) return Error{"Winsock did not start"};
  // The flag keeps child processes from inheriting the listener; an inherited copy would hold the
  // port after this process closes its own.
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Error{win::error_text(::WSAGetLastError())};
  // Windows lets a second socket bind an address in use unless the first forbids it.
  BOOL on = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 64) != 0 ||
      !set_nonblocking(s)) {
    // The error is read before closesocket, which may overwrite the thread's last error.
    Error e{win::error_text(::WSAGetLastError())};
    ::closesocket(s);
    return e;
  }
  // With port 0 the system picks a free port at bind, so the address is read back to report the
  // real one.
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  return Listener{static_cast<SocketHandle>(s), ntohs(addr.sin_port)};
}

// Takes one waiting client without blocking. Retry also stands beside a good socket, so the caller
// must look at the socket before the failure.
Accepted accept_client(SocketHandle listener) {
  SOCKET client = ::accept(sock_of(listener), nullptr, nullptr);
  if (client != INVALID_SOCKET) {
    if (!set_nonblocking(client)) {
      ::closesocket(client);
      // Only this client is lost; the listener is still good, so the caller may go on accepting.
      return {kNoSocket, AcceptFailure::Retry};
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
    return {static_cast<SocketHandle>(client), AcceptFailure::Retry};
  }
  switch (::WSAGetLastError()) {
    case WSAEINTR:
    case WSAECONNRESET:
    case WSAEWOULDBLOCK:
      return {kNoSocket, AcceptFailure::Retry};
    // Running out of sockets or buffers can pass once others are closed, so it is told apart from
    // a listener that is beyond use.
    case WSAEMFILE:
    case WSAENOBUFS:
      return {kNoSocket, AcceptFailure::Exhausted};
    default:
      return {kNoSocket, AcceptFailure::Fatal};
  }
}

bool wait_ready(SocketHandle socket, Readiness readiness, std::chrono::milliseconds wait) {
  WSAPOLLFD p{};
  p.fd = sock_of(socket);
  p.events = readiness == Readiness::Read ? POLLRDNORM : POLLWRNORM;
  // WSAPoll takes a negative timeout as "wait forever", so -1 becomes 0; 90'000 becomes 60'000,
  // and a longer wait needs another call.
  int n = ::WSAPoll(&p, 1, static_cast<INT>(std::clamp<long long>(wait.count(), 0, 60'000)));
  return n != 0;  // ready, or failed: the next call says how
}

// recv takes an int length, so larger spans are cut to 1 GiB. For a non-empty span, 0 means the
// peer has finished sending.
long receive_some(SocketHandle socket, std::span<char> into) {
  const int want = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30));
  int n = ::recv(sock_of(socket), into.data(), want, 0);
  if (n >= 0) return n;
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? kAgain : kBroken;
}

// May take fewer bytes than offered, so the caller goes on from the returned count. A result of 0
// counts as kBroken, so data must not be empty.
long send_some(SocketHandle socket, std::span<const char> data) {
  const int want = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 30));
  int n = ::send(sock_of(socket), data.data(), want, 0);
  if (n > 0) return n;
  return n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK ? kAgain : kBroken;
}

// Turns off Nagle's algorithm, so small writes go out without waiting for earlier ones to be
// acknowledged.
void no_delay(SocketHandle socket) {
  BOOL on = TRUE;
  ::setsockopt(sock_of(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

// Closes the sending half only: the peer reads end of stream after the queued bytes, and
// receive_some still works.
void finish_sending(SocketHandle socket) {
  ::shutdown(sock_of(socket), SD_SEND);
}

void wake_listener(SocketHandle) {
  // A listening socket cannot be shut down on Windows; the accept loop's tick sees
  // the stop instead.
}

void close_socket(SocketHandle socket) {
  ::closesocket(sock_of(socket));
}

}  // namespace velarix::serve
