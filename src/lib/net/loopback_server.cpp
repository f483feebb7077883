/*
 * Starts the loopback engine on its own detached thread and passes answers and stop requests to it
 * from other threads. The server handle, every reply and the thread share ownership of the engine,
 * so it outlives whichever of them goes first.
 */
#include "net/loopback_server.h"

#include <asio/post.hpp>

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "common/thread_name.h"
#include "net/loopback_address.h"
#include "net/loopback_engine.h"

namespace halyx {

void LoopbackReply::send(std::string response) const {
  // The weak pointer is locked inside the posted handler, so the connection is only touched on the
  // event thread, whichever thread sends.
  asio::post(m_engine->io(), [connection = m_connection, response = std::move(response)]() mutable {
    if (auto open = connection.lock()) open->answer(std::move(response));
  });
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(std::uint16_t port, LoopbackServerOptions options) {
  auto bound = bind_loopback_listener(port, options.backlog);
  if (!bound) return fail(bound.error());
  // Copied first, because `options` is moved into the engine on the next line.
  const std::string thread_name = options.thread_name;
  auto engine = std::make_shared<loopback_detail::Engine>(std::move(options), bound->port);
  if (!engine->listen(std::move(bound->socket)))
    return fail(fmt::format("bind 127.0.0.1:{}: the event loop cannot watch the listener", port));
  try {
    // Detached: after a stop the thread serves the open connections to their end on its own.
    std::thread([engine, thread_name] {
      set_current_thread_name(thread_name);
      engine->run();
    }).detach();
  } catch (const std::system_error& error) {
    engine->abandon();
    return fail(fmt::format("spawn accept thread: {}", error.what()));
  }
  return std::make_unique<LoopbackServer>(std::move(engine), bound->port);
}

LoopbackServer::~LoopbackServer() {
  // Nothing is joined here, so connections still being served can outlast this object.
  stop();
}

std::size_t LoopbackServer::open_connections() const {
  return m_engine->open_connections();
}

void LoopbackServer::stop() {
  m_engine->stop();
}

}  // namespace halyx
