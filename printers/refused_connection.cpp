/*
 * Looks the host up and tries a non-blocking TCP connect to each address in turn, stopping at the
 * first refusal; a connection made, silence or another error counts as no refusal.
 */
#include "printers/refused_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "platform/unique_fd.h"

namespace formpad::printers {
namespace {

// Milliseconds for each address, not for the whole call: three silent ones take about 300.
constexpr int kAnswerWaitMs = 100;

bool Refused(const addrinfo& address) {
  const UniqueFd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           address.ai_protocol));
  if (!fd.Valid()) return false;
  if (connect(fd.Get(), address.ai_addr, address.ai_addrlen) == 0) return false;
  if (errno == ECONNREFUSED) return true;
  if (errno != EINPROGRESS) return false;
  pollfd watched{fd.Get(), POLLOUT, 0};
  if (poll(&watched, 1, kAnswerWaitMs) <= 0) return false;
  // poll wakes whether the connect succeeded or failed; SO_ERROR tells which, and 0 means it
  // connected.
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == ECONNREFUSED;
}

}  // namespace

bool RefusesConnections(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  // Owns the list, so the early return on a refusal frees it too.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    if (Refused(*address)) return true;
  }
  return false;
}

}  // namespace formpad::printers
