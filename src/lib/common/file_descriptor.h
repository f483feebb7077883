#pragma once
// Sole owner of a POSIX file descriptor: closes it on destruction unless released first.
// A negative value means "no descriptor". Movable, never copied.

#include <unistd.h>

#include <utility>

namespace halyx {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
  ~FileDescriptor() { close_owned(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  // Closes the descriptor held so far, then takes over the other one.
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      close_owned();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }

  int get() const noexcept { return m_fd; }
  bool valid() const noexcept { return m_fd >= 0; }
  // Gives up ownership without closing; the caller closes what is returned.
  int release() noexcept { return std::exchange(m_fd, -1); }

 private:
  void close_owned() noexcept {
    if (m_fd >= 0) ::close(m_fd);
  }

  int m_fd;
};

}  // namespace halyx
