#include "common/posix_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/file_descriptor.h"

namespace halyx {
namespace {

// A pipe holding `text` with its writing end closed, so a reader sees the end after it.
FileDescriptor pipe_holding(const std::string& text) {
  int ends[2] = {-1, -1};
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  FileDescriptor writer(ends[1]);
  EXPECT_TRUE(write_all(writer.get(), text).has_value());
  return FileDescriptor(ends[0]);
}

TEST(ReadCapped, StopsAtTheEndOrAtTheLimitWhicheverComesFirst) {
  const std::string text(50'000, 'x');
  struct Case {
    std::uint64_t limit;
    std::size_t expected;
  };
  for (const auto& c : {Case{0, 0}, Case{10, 10}, Case{50'000, 50'000}, Case{50'001, 50'000}, Case{1u << 30, 50'000}}) {
    const FileDescriptor fd = pipe_holding(text);
    const auto data = read_capped(fd.get(), c.limit);
    ASSERT_TRUE(data.has_value()) << c.limit;
    EXPECT_EQ(data->size(), c.expected) << c.limit;
  }
}

TEST(ReadCapped, ReadsPastASizeThatUnderReportsAndFailsWithTheErrnoText) {
  // Files under /proc report a size of 0 and still hold text.
  const FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  const auto data = read_capped(status.get(), 1 << 20);
  ASSERT_TRUE(data.has_value());
  EXPECT_NE(data->find("Name:"), std::string::npos);

  const auto closed = read_capped(-1, 10);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error(), "Bad file descriptor");
}

}  // namespace
}  // namespace halyx
