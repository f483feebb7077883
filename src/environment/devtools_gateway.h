#pragma once
// The DevTools gateway of a workspace browser. The browser has no debugging port: it runs with
// --remote-debugging-pipe and the gateway holds the pipe. On 127.0.0.1 at the workspace's port it
// serves "/json/version", "/json/list" and a WebSocket per page (and one for the browser), each
// only under this launch's secret: every URL it hands out starts with "/{secret}/", and any other
// request gets 403. A page WebSocket is a flattened Target.attachToTarget session on the pipe.
// A gateway ends when the browser closes its pipe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/file_descriptor.h"
#include "common/result.h"

namespace halyx {

// The secret is this many random bytes, written as lower-case hex in the URLs.
inline constexpr std::size_t k_devtools_secret_bytes = 32;
// The only Origin a WebSocket may carry besides none: our own pages' (Chromium's own check, kept).
inline constexpr const char* k_devtools_page_origin = "halyx://localhost";

class DevToolsGateway;

// A gateway bound to its port and waiting for the browser's pipe. Dropping it before `serve`
// closes the port again.
class PendingGateway {
 public:
  explicit PendingGateway(std::shared_ptr<DevToolsGateway> gateway) : m_gateway(std::move(gateway)) {}
  PendingGateway(PendingGateway&&) = default;
  PendingGateway& operator=(PendingGateway&&) = default;
  ~PendingGateway();
  // The port bound (the one asked for, or the system's pick for 0).
  std::uint16_t port() const;
  // Starts serving the browser whose descriptor 3 reads `to_browser` and whose descriptor 4
  // writes `from_browser`.
  void serve(FileDescriptor to_browser, FileDescriptor from_browser);

 private:
  std::shared_ptr<DevToolsGateway> m_gateway;
};

// The process's gateways, one per port. Safe from any thread; the gateways run on one thread of
// their own.
class DevToolsGateways {
 public:
  static DevToolsGateways& process();

  // Binds 127.0.0.1:port (0: any free port) with a fresh secret; fails with the system's text.
  Result<PendingGateway> open(std::uint16_t port);
  // The secret of the live gateway on that port, when this process runs one there.
  std::optional<std::string> secret_for(std::uint16_t port) const;

  class State;

 private:
  DevToolsGateways();
  std::shared_ptr<State> m_state;  // shared with the gateways, which leave it when they end
};

}  // namespace halyx
