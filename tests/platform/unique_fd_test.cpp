#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace formpad {
namespace {

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// A descriptor is closed once, by its one holder: taking another closes the
// old, taking the same one again keeps it, giving it up leaves it open.
TEST(UniqueFd, ClosesWhatItHeldAndNothingElse) {
  const int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int second = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    UniqueFd held(first);
    held.Reset(first);
    EXPECT_TRUE(IsOpen(first)) << "taking its own descriptor again closed it";
    held.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_EQ(held.Release(), second);
    EXPECT_FALSE(held.Valid());
  }
  EXPECT_TRUE(IsOpen(second)) << "given up, it is no longer the holder's to close";
  { const UniqueFd held(second); }
  EXPECT_FALSE(IsOpen(second));
}

}  // namespace
}  // namespace formpad
