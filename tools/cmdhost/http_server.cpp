#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace halyx::cmdhost {
namespace {

constexpr std::size_t k_max_head = 64 * 1024;
constexpr std::size_t k_max_body = 256 * 1024 * 1024;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

bool write_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void respond(int fd, const HttpResponse& response) {
  std::ostringstream out;
  out << "HTTP/1.1 " << response.status << " " << reason(response.status) << "\r\n"
      << "Content-Type: " << response.content_type << "\r\n"
      << "Content-Length: " << response.body.size() << "\r\n"
      << "Connection: close\r\n\r\n"
      << response.body;
  write_all(fd, out.str());
}

}  // namespace

HttpServer::~HttpServer() {
  stop();
}

Result<std::uint16_t> HttpServer::start() {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen_fd < 0) return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(std::string("bind: ") + std::strerror(errno));
  if (::listen(m_listen_fd, 2048) != 0) return fail(std::string("listen: ") + std::strerror(errno));
  socklen_t length = sizeof address;
  ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_accept = std::thread([this] { accept_loop(); });
  return ntohs(address.sin_port);
}

void HttpServer::stop() {
  if (m_stopping.exchange(true)) return;
  if (m_listen_fd >= 0) ::shutdown(m_listen_fd, SHUT_RDWR);
  if (m_accept.joinable()) m_accept.join();
  if (m_listen_fd >= 0) ::close(m_listen_fd);
  std::map<std::uint64_t, std::thread> connections;
  {
    std::lock_guard lock(m_mutex);
    connections.swap(m_connections);
    m_finished.clear();
  }
  for (auto& [number, t] : connections) t.join();
}

void HttpServer::accept_loop() {
  while (!m_stopping) {
    pollfd p{m_listen_fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_mutex);
    for (const std::uint64_t number : m_finished) {
      const auto it = m_connections.find(number);
      if (it == m_connections.end()) continue;
      it->second.join();  // it has listed itself as finished, so this returns at once
      m_connections.erase(it);
    }
    m_finished.clear();
    const std::uint64_t number = m_next_connection++;
    m_connections.emplace(number, std::thread([this, fd, number] {
                            serve(fd);
                            ::close(fd);
                            std::lock_guard done(m_mutex);
                            m_finished.push_back(number);
                          }));
  }
}

void HttpServer::serve(int fd) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > k_max_head) return respond(fd, {400, R"({"error":"head too large"})"});
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest request;
  std::istringstream head(data.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers[name] = value;
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    try {
      length = std::stoull(it->second);
    } catch (...) {
      return respond(fd, {400, R"({"error":"bad content-length"})"});
    }
  }
  if (length > k_max_body) return respond(fd, {413, R"({"error":"body too large"})"});
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body.resize(length);
  respond(fd, m_handler(request));
}

}  // namespace halyx::cmdhost
