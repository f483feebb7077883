#pragma once
// The inside of the DevTools gateway (devtools_gateway.h): the gateway of one browser, its HTTP
// connections and its WebSockets. Everything here runs on the gateways' io thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "environment/devtools_gateway.h"
#include "environment/devtools_pipe.h"

namespace halyx {

namespace gateway_net {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
}  // namespace gateway_net

// A request head must arrive within this time; a JSON answer is written within it too.
inline constexpr std::chrono::seconds k_gateway_request_deadline{10};
inline constexpr std::size_t k_gateway_head_limit = 8 * 1024;
// The largest message a client may send, and how much may wait for a client that does not read.
inline constexpr std::size_t k_gateway_client_message_cap = 32u << 20;
inline constexpr std::size_t k_gateway_queue_cap = 256u << 20;

// At most this many connections may be reading their request head; a new one closes the oldest,
// so idle sockets of another local process cannot use up the shell's descriptors.
inline constexpr std::size_t k_gateway_reading_cap = 64;

class GatewaySocket;

// A connection still reading its request head, which the gateway may close to make room.
class ReadingConnection {
 public:
  virtual ~ReadingConnection() = default;
  virtual void abandon() = 0;
};

class DevToolsGateway : public std::enable_shared_from_this<DevToolsGateway> {
 public:
  DevToolsGateway(gateway_net::asio::io_context& io, std::uint16_t port, std::string secret,
                  gateway_net::tcp::acceptor acceptor, std::function<void(const DevToolsGateway*)> ended);

  // Both post to the io thread.
  void serve(FileDescriptor to_browser, FileDescriptor from_browser);
  void close();

  std::uint16_t port() const { return m_port; }
  const std::string& secret() const { return m_secret; }
  // "ws://127.0.0.1:{port}/{secret}" + path.
  std::string socket_url(const std::string& path) const;

  DevToolsPipe& pipe() { return *m_pipe; }
  using ReadingEntry = std::list<std::weak_ptr<ReadingConnection>>::iterator;
  // Counts a connection as reading its head (closing the oldest at the cap); `done_reading` ends that.
  ReadingEntry reading(const std::shared_ptr<ReadingConnection>& connection);
  void done_reading(ReadingEntry entry);
  void add_socket(const std::string& session_id, const std::shared_ptr<GatewaySocket>& socket);
  // A client left: its session on the pipe is detached.
  void socket_ended(const std::string& session_id);

 private:
  void accept_next();
  void end();

  gateway_net::asio::io_context& m_io;
  std::uint16_t m_port;
  std::string m_secret;
  gateway_net::tcp::acceptor m_acceptor;
  std::function<void(const DevToolsGateway*)> m_ended;
  std::shared_ptr<DevToolsPipe> m_pipe;
  std::map<std::string, std::weak_ptr<GatewaySocket>> m_sockets;
  std::list<std::weak_ptr<ReadingConnection>> m_reading;
  bool m_ending = false;
};

// One HTTP connection: reads one request head, checks the secret, answers a JSON route or hands
// the connection to a WebSocket.
void serve_gateway_connection(const std::shared_ptr<DevToolsGateway>& gateway, gateway_net::tcp::socket socket);

// A client's WebSocket on one flattened session of the pipe.
class GatewaySocket : public std::enable_shared_from_this<GatewaySocket> {
 public:
  GatewaySocket(const std::shared_ptr<DevToolsGateway>& gateway, gateway_net::beast::tcp_stream stream,
                std::string session_id);
  void accept(const gateway_net::http::request<gateway_net::http::empty_body>& request);
  // A message of the session from the browser ("sessionId" already removed).
  void deliver(std::string text);
  // The browser ended the session or the gateway closes: the connection closes without a word.
  void drop();

 private:
  void read_next();
  void forward();
  void write_next();
  void end();

  std::weak_ptr<DevToolsGateway> m_gateway;
  gateway_net::websocket::stream<gateway_net::beast::tcp_stream> m_socket;
  std::string m_session_id;
  gateway_net::beast::flat_buffer m_buffer;
  std::deque<std::string> m_outgoing;
  std::size_t m_queued = 0;
  bool m_open = false;
  bool m_writing = false;
  bool m_ended = false;
};

}  // namespace halyx
