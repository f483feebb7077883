#pragma once
// A scripted HTTP server on 127.0.0.1 (port 0) for tests and benchmarks: each connection runs on
// its own thread and hands the request it read to the script, which writes raw bytes, waits or
// closes. Every wait ends when the server stops, so a test never hangs on it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halyx::testing {

class ScriptedConnection {
 public:
  ScriptedConnection(int fd, std::function<bool(std::chrono::milliseconds)> wait) : m_fd(fd), m_wait(std::move(wait)) {}
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Waits the given time or until the server stops; false when it stopped.
  bool wait(std::chrono::milliseconds duration) { return m_wait(duration); }

 private:
  int m_fd;
  std::function<bool(std::chrono::milliseconds)> m_wait;
};

class ScriptedHttpServer {
 public:
  // The script gets the raw request (head and body) and answers on the connection; the
  // connection closes when the script returns.
  using Script = std::function<void(const std::string& request, ScriptedConnection& connection)>;

  explicit ScriptedHttpServer(Script script) : m_script(std::move(script)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 64);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;
  ~ScriptedHttpServer() { stop(); }

  void stop() {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_acceptor.joinable()) m_acceptor.join();
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
    ::close(m_listen);
  }

  std::uint16_t port() const { return m_port; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  // Blocks until `count` requests have arrived, at most `limit`; answers whether they did.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, limit, [&] { return m_requests.size() >= count || m_stopping; }) &&
           m_requests.size() >= count;
  }

 private:
  void accept_loop() {
    for (;;) {
      {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
      }
      pollfd waiting{m_listen, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int fd = ::accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      {
        std::lock_guard lock(m_mutex);
        ++m_active;
      }
      // Detached so that a long benchmark does not pile up finished threads; stop() waits for
      // the count of active connections to reach zero.
      std::thread([this, fd] { serve(fd); }).detach();
    }
  }

  bool wait_while_running(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, duration, [this] { return m_stopping; });
  }

  void serve(int fd) {
    std::string request;
    if (read_request(fd, request)) {
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
      }
      m_arrived.notify_all();
      ScriptedConnection connection(fd, [this](std::chrono::milliseconds d) { return wait_while_running(d); });
      m_script(request, connection);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    std::lock_guard lock(m_mutex);
    if (--m_active == 0) m_idle.notify_all();
  }

  // Reads the head and, when it declares one, the body; gives up after a few seconds.
  bool read_request(int fd, std::string& request) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t needed = std::string::npos;
    char buffer[16384];
    while (std::chrono::steady_clock::now() < deadline) {
      if (needed == std::string::npos) {
        const auto end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
          std::size_t length = 0;
          std::string lowered = request.substr(0, end);
          for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (const auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(lowered.substr(at + 17));
          needed = end + 4 + length;
        }
      }
      if (needed != std::string::npos && request.size() >= needed) return true;
      pollfd waiting{fd, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
        continue;
      }
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

  Script m_script;
  int m_listen = -1;
  std::uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::condition_variable m_stopped;
  std::condition_variable m_arrived;
  bool m_stopping = false;
  std::vector<std::string> m_requests;
  std::condition_variable m_idle;
  int m_active = 0;
  std::thread m_acceptor;
};

// "HTTP/1.1 {status} X" with the given extra header lines and a Content-Length body.
inline std::string http_answer(int status, std::string_view body, std::string_view extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " Scripted\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extra_headers) + "\r\n" + std::string(body);
}

}  // namespace halyx::testing
