#pragma once

#include <optional>

namespace formpad {

// An output failure waiting to be noticed. While one is pending all text
// output is skipped; the next output that tests for it ends the program with a
// run-time error carrying its code.
class OutputStatus {
 public:
  void SetFailure(int code) {
    if (!pending_) pending_ = code;
  }
  bool Pending() const { return pending_.has_value(); }
  int Code() const { return pending_.value_or(0); }
  void Clear() { pending_.reset(); }

 private:
  std::optional<int> pending_;
};

}  // namespace formpad
