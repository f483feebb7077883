#pragma once
// The browser's end of a workspace browser started with --remote-debugging-pipe: JSON messages,
// each ended by a NUL byte, written to the browser's descriptor 3 and read from its descriptor 4.
// Messages without a session id belong to the pipe's own (browser-level) commands; messages with
// one go to that session's handler. Everything runs on the io_context's thread; nothing here is
// safe from another thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/file_descriptor.h"
#include "common/json.h"
#include "common/result.h"

namespace halyx {

// A message from the browser longer than this without its NUL ends the pipe.
inline constexpr std::size_t k_devtools_pipe_message_cap = 256u << 20;

class DevToolsPipe : public std::enable_shared_from_this<DevToolsPipe> {
 public:
  struct Handlers {
    // A message of a session (its "sessionId" still in it).
    std::function<void(const std::string& session_id, Json message)> session_message;
    // The browser ended a session (target closed or crashed).
    std::function<void(const std::string& session_id)> session_detached;
    // The browser closed its end, or the pipe broke; called once.
    std::function<void()> closed;
  };
  using Answer = std::function<void(Result<Json>)>;

  DevToolsPipe(boost::asio::io_context& io, FileDescriptor to_browser, FileDescriptor from_browser, Handlers handlers);
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  void start();
  // A browser-level command; `answer` gets its result, or its error message, or a closed pipe.
  void command(const std::string& method, Json params, Answer answer);
  // A message as it stands (a session's message carries its "sessionId").
  void send(std::string text);
  void close();
  bool is_open() const { return m_open; }

 private:
  void read_more();
  void take_messages();
  void handle(std::string_view text);
  void write_next();

  boost::asio::posix::stream_descriptor m_to_browser;
  boost::asio::posix::stream_descriptor m_from_browser;
  Handlers m_handlers;
  bool m_open = true;
  std::string m_incoming;
  std::size_t m_scanned = 0;
  char m_chunk[64 * 1024];
  std::deque<std::string> m_outgoing;
  bool m_writing = false;
  std::uint64_t m_next_id = 1;
  std::map<std::uint64_t, Answer> m_pending;
};

}  // namespace halyx
