#pragma once

#include <utility>

namespace formpad {

// A file descriptor and the duty to close it: every descriptor the program
// holds (a printer's, a command's pipes, a queue's job file, the signal pipe)
// is one of these, so none is closed twice or left open on any path out. It
// moves, it is never copied. It lives here, below both the terminal and the
// printers, as neither of those may see the other.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the one held, if any, and holds fd instead.
  void Reset(int fd = -1);
  // Closes now: 0, or the errno of a close that failed. Linux lets go of the
  // descriptor even when close answers EINTR, which is no failure then.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace formpad
