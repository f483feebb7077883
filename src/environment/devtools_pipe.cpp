#include "environment/devtools_pipe.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "common/json_parse.h"

namespace halyx {
namespace asio = boost::asio;

DevToolsPipe::DevToolsPipe(asio::io_context& io, FileDescriptor to_browser, FileDescriptor from_browser,
                           Handlers handlers)
    : m_to_browser(io, to_browser.release()),
      m_from_browser(io, from_browser.release()),
      m_handlers(std::move(handlers)) {}

void DevToolsPipe::start() {
  read_more();
}

void DevToolsPipe::command(const std::string& method, Json params, Answer answer) {
  if (!m_open) {
    answer(fail("the workspace browser closed its DevTools pipe"));
    return;
  }
  const std::uint64_t id = m_next_id++;
  m_pending.emplace(id, std::move(answer));
  send(Json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
}

void DevToolsPipe::send(std::string text) {
  if (!m_open) return;
  text.push_back('\0');
  m_outgoing.push_back(std::move(text));
  if (!m_writing) write_next();
}

void DevToolsPipe::write_next() {
  if (m_outgoing.empty() || !m_open) {
    m_writing = false;
    return;
  }
  m_writing = true;
  asio::async_write(m_to_browser, asio::buffer(m_outgoing.front()),
                    [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                      if (error) return self->close();
                      self->m_outgoing.pop_front();
                      self->write_next();
                    });
}

void DevToolsPipe::read_more() {
  m_from_browser.async_read_some(asio::buffer(m_chunk),
                                 [self = shared_from_this()](const boost::system::error_code& error, std::size_t got) {
                                   if (error || !self->m_open) return self->close();
                                   self->m_incoming.append(self->m_chunk, got);
                                   self->take_messages();
                                   if (self->m_incoming.size() > k_devtools_pipe_message_cap) return self->close();
                                   if (self->m_open) self->read_more();
                                 });
}

void DevToolsPipe::take_messages() {
  std::size_t consumed = 0;
  for (;;) {
    const auto end = m_incoming.find('\0', std::max(consumed, m_scanned));
    if (end == std::string::npos) break;
    handle(std::string_view(m_incoming).substr(consumed, end - consumed));
    if (!m_open) return;
    consumed = end + 1;
  }
  m_incoming.erase(0, consumed);
  m_scanned = m_incoming.size();
}

void DevToolsPipe::handle(std::string_view text) {
  auto parsed = parse_outside_json(text);
  if (!parsed || !parsed->is_object()) return;
  Json& message = *parsed;
  if (const auto session = message.find("sessionId"); session != message.end() && session->is_string()) {
    const std::string id = session->get<std::string>();
    m_handlers.session_message(id, std::move(message));
    return;
  }
  if (const auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
    const auto pending = m_pending.find(id->get<std::uint64_t>());
    if (pending == m_pending.end()) return;
    Answer answer = std::move(pending->second);
    m_pending.erase(pending);
    if (const auto error = message.find("error"); error != message.end()) {
      const auto text_of = error->is_object() ? error->find("message") : error->end();
      answer(fail(text_of != error->end() && text_of->is_string() ? text_of->get<std::string>() : "CDP error"));
    } else {
      answer(message.value("result", Json::object()));
    }
    return;
  }
  const auto method = message.find("method");
  if (method != message.end() && *method == "Target.detachedFromTarget") {
    const Json params = message.value("params", Json::object());
    const auto session = params.find("sessionId");
    if (session != params.end() && session->is_string()) m_handlers.session_detached(session->get<std::string>());
  }
}

void DevToolsPipe::close() {
  if (!m_open) return;
  m_open = false;
  boost::system::error_code ignored;
  m_to_browser.close(ignored);
  m_from_browser.close(ignored);
  m_outgoing.clear();
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto& [id, answer] : pending) answer(fail("the workspace browser closed its DevTools pipe"));
  if (m_handlers.closed) m_handlers.closed();
}

}  // namespace halyx
