// A client's WebSocket on the gateway: each text message it sends goes to the pipe with the
// session's id put in (whatever id the client wrote there), and the session's messages come back
// without it, as a page socket of the browser itself would carry them.

#include "common/json_parse.h"
#include "environment/devtools_gateway_parts.h"

namespace halyx {
using namespace gateway_net;

GatewaySocket::GatewaySocket(const std::shared_ptr<DevToolsGateway>& gateway, beast::tcp_stream stream,
                             std::string session_id)
    : m_gateway(gateway), m_socket(std::move(stream)), m_session_id(std::move(session_id)) {}

void GatewaySocket::accept(const http::request<http::empty_body>& request) {
  beast::get_lowest_layer(m_socket).expires_never();
  m_socket.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  m_socket.read_message_max(k_gateway_client_message_cap);
  m_socket.async_accept(request, [self = shared_from_this()](const boost::system::error_code& error) {
    if (error || self->m_ended) return self->end();
    self->m_open = true;
    self->read_next();
    if (!self->m_outgoing.empty() && !self->m_writing) self->write_next();
  });
}

void GatewaySocket::read_next() {
  m_socket.async_read(m_buffer, [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
    if (error || self->m_ended) return self->end();
    self->forward();
    self->m_buffer.consume(self->m_buffer.size());
    self->read_next();
  });
}

void GatewaySocket::forward() {
  if (!m_socket.got_text()) return;
  auto gateway = m_gateway.lock();
  if (!gateway) return end();
  auto parsed = parse_outside_json(beast::buffers_to_string(m_buffer.data()));
  if (!parsed || !parsed->is_object()) return;
  (*parsed)["sessionId"] = m_session_id;
  gateway->pipe().send(parsed->dump(-1, ' ', false, Json::error_handler_t::replace));
}

void GatewaySocket::deliver(std::string text) {
  if (m_ended) return;
  m_queued += text.size();
  // A client that stops reading would make the gateway keep everything the page sends.
  if (m_queued > k_gateway_queue_cap) return end();
  m_outgoing.push_back(std::move(text));
  if (m_open && !m_writing) write_next();
}

void GatewaySocket::write_next() {
  if (m_outgoing.empty() || m_ended) {
    m_writing = false;
    return;
  }
  m_writing = true;
  m_socket.text(true);
  m_socket.async_write(asio::buffer(m_outgoing.front()),
                       [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                         if (error || self->m_ended) return self->end();
                         self->m_queued -= self->m_outgoing.front().size();
                         self->m_outgoing.pop_front();
                         self->write_next();
                       });
}

void GatewaySocket::drop() {
  if (m_ended) return;
  m_ended = true;
  m_outgoing.clear();
  boost::system::error_code ignored;
  beast::get_lowest_layer(m_socket).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(m_socket).close();
}

void GatewaySocket::end() {
  const bool first = !m_ended;
  drop();
  if (!first) return;
  if (auto gateway = m_gateway.lock()) gateway->socket_ended(m_session_id);
}

}  // namespace halyx
