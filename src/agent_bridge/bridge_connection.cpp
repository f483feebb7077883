#include "agent_bridge/bridge_connection.h"

#include <optional>

#include "agent_bridge/bridge_http.h"

namespace halyx {
namespace {

std::string response(std::uint16_t status, const std::string& body) {
  // Head and body in one write: two small writes would wait on each other's acknowledgement.
  return bridge_response_head(status, body.size()) + body;
}

std::string refusal_response(const BridgeRefusal& refusal, const Json& id = nullptr) {
  return response(refusal.status, bridge_error_body(refusal, id));
}

class BridgeExchange final : public LoopbackExchange {
 public:
  BridgeExchange(std::shared_ptr<BridgeConnectionContext> context, std::uint16_t port)
      : m_context(std::move(context)), m_port(port) {}

  AfterHead on_head(std::string_view text) override {
    auto parsed = parse_bridge_head(text, m_context->limits.body_bytes);
    if (parsed.refusal) return {refusal_response(*parsed.refusal)};
    // Origin, Host, route and token before any body byte is read, so an unauthenticated peer
    // cannot make the bridge hold its body.
    const auto route = route_bridge_request(parsed.head, m_context->token, m_port);
    // A head that declares no body leaves nothing to drain after the answer.
    const bool whole = parsed.head.content_length == 0 && !parsed.head.headers.contains("transfer-encoding");
    if (route.health) return {response(200, bridge_health_body()), 0, whole};
    if (route.refusal) return {refusal_response(*route.refusal), 0, whole};
    m_head = std::move(parsed.head);
    return {std::nullopt, m_head.content_length};
  }

  std::optional<LoopbackWait> on_body(std::string body, LoopbackReply reply) override {
    auto checked = check_bridge_body(body);
    if (checked.refusal) return answer(reply, refusal_response(*checked.refusal));
    auto registered = m_context->pending->register_request(m_context->stop);
    if (!registered) return answer(reply, refusal_response(bridge_refusal_revoked(), checked.id));
    auto& [request_id, receiver] = *registered;
    if (!m_context->emitter->emit_request(request_id, body)) {
      m_context->pending->remove(request_id);
      return answer(reply, refusal_response(bridge_refusal_unreachable_window(), checked.id));
    }
    m_receiver.emplace(std::move(receiver));
    m_receiver->on_ready([reply, id = checked.id](std::optional<std::string> text) {
      // A closed channel: the bridge was stopped or restarted and the map cleared.
      reply.send(text ? response(200, *text) : refusal_response(bridge_refusal_revoked(), id));
    });
    const auto header = m_head.headers.find("x-halyx-timeout-ms");
    const auto wait =
        bridge_wait_from_header(header == m_head.headers.end() ? std::nullopt : std::optional(header->second));
    return LoopbackWait{wait, [pending = m_context->pending, request_id, id = std::move(checked.id)] {
                          pending->remove(request_id);
                          return refusal_response(bridge_refusal_timed_out(), id);
                        }};
  }

  std::string on_read_failure(LoopbackReadFailure failure) override {
    switch (failure) {
      case LoopbackReadFailure::ClosedBeforeHead: return refusal_response(bridge_refusal_closed_before_head());
      case LoopbackReadFailure::HeadTooLarge: return refusal_response(bridge_refusal_head_too_large());
      case LoopbackReadFailure::ClosedMidBody: return refusal_response(bridge_refusal_closed_mid_body());
      case LoopbackReadFailure::Failed: break;
    }
    return refusal_response(bridge_refusal_read_failed());
  }

 private:
  static std::optional<LoopbackWait> answer(const LoopbackReply& reply, std::string text) {
    reply.send(std::move(text));
    return std::nullopt;
  }

  std::shared_ptr<BridgeConnectionContext> m_context;
  std::uint16_t m_port;
  BridgeRequestHead m_head;
  // Dropped with the connection, so a late answer finds the channel gone.
  std::optional<OneShotReceiver> m_receiver;
};

}  // namespace

std::unique_ptr<LoopbackExchange> make_bridge_exchange(std::shared_ptr<BridgeConnectionContext> context,
                                                       std::uint16_t port) {
  return std::make_unique<BridgeExchange>(std::move(context), port);
}

}  // namespace halyx
