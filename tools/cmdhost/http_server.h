#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the test command host: one request per connection,
// bounded head and body, one thread per connection. Routes run on the connection's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace halyx::cmdhost {

struct HttpRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit HttpServer(Handler handler) : m_handler(std::move(handler)) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1 on a free port and starts accepting.
  Result<std::uint16_t> start();
  void stop();

 private:
  void accept_loop();
  void serve(int fd);

  Handler m_handler;
  int m_listen_fd = -1;
  std::atomic<bool> m_stopping{false};
  std::thread m_accept;
  std::mutex m_mutex;  // guards the two fields below
  // Connections in flight, by number; a finished one lists its number and is joined by the next
  // accept, so threads are bounded by the connections in flight.
  std::map<std::uint64_t, std::thread> m_connections;
  std::vector<std::uint64_t> m_finished;
  std::uint64_t m_next_connection = 0;
};

}  // namespace halyx::cmdhost
