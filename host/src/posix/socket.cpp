// The loopback server's sockets on a POSIX system.
#include "serve/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velarix::serve {

namespace {

int fd_of(SocketHandle socket) {
  return static_cast<int>(socket);
}

}  // namespace

Result<Listener> listen_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Error{std::strerror(errno)};
  // A port left in TIME_WAIT by an earlier run may be bound again; POSIX never lets
  // another socket bind an address that is being listened on.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    Error e{std::strerror(errno)};
    ::close(fd);
    return e;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return Listener{fd, ntohs(addr.sin_port)};
}

Accepted accept_client(SocketHandle listener) {
  int client = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client >= 0) return {client, AcceptFailure::Retry};
  switch (errno) {
    case EINTR:
    case ECONNABORTED:
    case EAGAIN:
      return {kNoSocket, AcceptFailure::Retry};
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return {kNoSocket, AcceptFailure::Exhausted};
    default:
      return {kNoSocket, AcceptFailure::Fatal};
  }
}

bool wait_ready(SocketHandle socket, Readiness readiness, std::chrono::milliseconds wait) {
  pollfd p{fd_of(socket), static_cast<short>(readiness == Readiness::Read ? POLLIN : POLLOUT), 0};
  int n = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
  // EINTR counts as ready: the caller's next call tells what happened.
  return n > 0 || (n < 0 && errno == EINTR);
}

long receive_some(SocketHandle socket, std::span<char> into) {
  ssize_t n = ::recv(fd_of(socket), into.data(), into.size(), MSG_DONTWAIT);
  if (n >= 0) return static_cast<long>(n);
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? kAgain : kBroken;
}

long send_some(SocketHandle socket, std::span<const char> data) {
  ssize_t n = ::send(fd_of(socket), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) return static_cast<long>(n);
  return n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) ? kAgain : kBroken;
}

void no_delay(SocketHandle socket) {
  int one = 1;
  ::setsockopt(fd_of(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void finish_sending(SocketHandle socket) {
  ::shutdown(fd_of(socket), SHUT_WR);
}

void wake_listener(SocketHandle listener) {
  // A shut-down listener reports ready at once and then fails to accept.
  ::shutdown(fd_of(listener), SHUT_RDWR);
}

void close_socket(SocketHandle socket) {
  ::close(fd_of(socket));
}

}  // namespace velarix::serve
