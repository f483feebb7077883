/*
 * Runs the descriptor owner against real pipes and asks the kernel, through `is_open`, whether
 * each number is still in use. `Pipe` carries bare numbers and owns nothing, so each test wraps or
 * closes both ends itself. Inner scopes force destruction before the final checks.
 */
#include "common/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

namespace halyx {
namespace {

bool is_open(int fd) {
  // F_GETFD fails for a closed number. The kernel may hand that number out again, so the tests
  // check it before opening anything else.
  return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  return {ends[0], ends[1]};
}

TEST(FileDescriptor, ClosesWhatItOwnsOnDestruction) {
  const Pipe pipe = make_pipe();
  {
    FileDescriptor read_end(pipe.read_end);
    FileDescriptor write_end(pipe.write_end);
    EXPECT_TRUE(read_end.valid());
    EXPECT_EQ(read_end.get(), pipe.read_end);
  }
  EXPECT_FALSE(is_open(pipe.read_end));
  EXPECT_FALSE(is_open(pipe.write_end));
}

TEST(FileDescriptor, NegativeAndDefaultHoldNothing) {
  EXPECT_FALSE(FileDescriptor().valid());
  EXPECT_EQ(FileDescriptor().get(), -1);
  EXPECT_FALSE(FileDescriptor(-1).valid());
}

TEST(FileDescriptor, ReleaseHandsOverWithoutClosing) {
  const Pipe pipe = make_pipe();
  FileDescriptor write_end(pipe.write_end);
  {
    FileDescriptor read_end(pipe.read_end);
    EXPECT_EQ(read_end.release(), pipe.read_end);
    EXPECT_FALSE(read_end.valid());
    // The first release left the holder empty, so a second one has only -1 to give.
    EXPECT_EQ(read_end.release(), -1);
  }
  EXPECT_TRUE(is_open(pipe.read_end));
  ::close(pipe.read_end);
}

TEST(FileDescriptor, MovingTransfersOwnershipAndAssignmentClosesThePrevious) {
  const Pipe first = make_pipe();
  const Pipe second = make_pipe();
  FileDescriptor keep_first(first.write_end);
  FileDescriptor keep_second(second.write_end);
  {
    FileDescriptor source(first.read_end);
    FileDescriptor moved(std::move(source));
    EXPECT_FALSE(source.valid());
    EXPECT_EQ(moved.get(), first.read_end);

    // The descriptor held before must close at this assignment, not at the end of the scope.
    moved = FileDescriptor(second.read_end);
    EXPECT_FALSE(is_open(first.read_end));
    EXPECT_EQ(moved.get(), second.read_end);
    EXPECT_TRUE(is_open(second.read_end));

    // Moving through the reference makes this a self-assignment, which must neither close nor lose
    // the descriptor.
    FileDescriptor& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.get(), second.read_end);
    EXPECT_TRUE(is_open(second.read_end));
  }
  EXPECT_FALSE(is_open(second.read_end));
}

}  // namespace
}  // namespace halyx
