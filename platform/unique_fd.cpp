/*
 * Closes held descriptors; Close empties the object first, so the destructor cannot close the same
 * number again.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace formpad {

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int result = close(std::exchange(fd_, -1));
  return result == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace formpad
