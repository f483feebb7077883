#pragma once
// The test command host's HTTP/1.1 server on 127.0.0.1: one request per connection, bounded head
// and body, served on one event thread (the loopback server under the agent bridge too), so idle
// or half-read connections cost no thread. Routes answer through `Respond`, at once or later from
// any thread; they must not block the event thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/result.h"
#include "net/loopback_server.h"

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

using Respond = std::function<void(HttpResponse)>;

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, const Respond&)>;

  explicit HttpServer(Handler handler) : m_handler(std::make_shared<Handler>(std::move(handler))) {}

  // Binds 127.0.0.1 on a free port and starts serving.
  Result<std::uint16_t> start();
  void stop();

 private:
  std::shared_ptr<Handler> m_handler;  // shared with the exchanges of the event thread
  std::unique_ptr<LoopbackServer> m_server;
};

}  // namespace halyx::cmdhost
