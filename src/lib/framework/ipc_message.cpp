/*
 * Turns message text into a call, and a call's outcome into reply text. While the parser builds
 * the JSON value, a tracker follows the same events and notes repeated keys, which can no longer
 * be seen in the finished value. Its findings travel in the call beside the arguments.
 */
#include "framework/ipc_message.h"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "common/base64.h"
#include "common/json_parse.h"

namespace halyx {
namespace {

// Walks the parse events to note keys that stand twice in one object, as JSON pointers relative to
// the "args" object; nlohmann keeps only the last value of such a key.
struct DuplicateTracker {
  struct Frame {
    bool is_object;
    std::string name;  // this container's key in its parent ("" for the root or array items)
    std::set<std::string> keys;
  };
  // The containers open at this point of the text, outermost first.
  std::vector<Frame> stack;
  std::string pending_key;
  std::vector<std::string> duplicates;

  // For {"args":{"a":{"b":1,"b":2}}} the second "b" gives "/a/b". Array items have no name, so a
  // repeated "k" in an item of list "l" gives "/l//k". A repeat outside "args" gives an empty
  // text, which the caller skips.
  std::string pointer_below_args(const std::string& leaf) const {
    // stack[0] is the envelope; stack[1] must be the "args" object.
    if (stack.size() < 2 || stack[1].name != "args") return {};
    std::string pointer;
    for (std::size_t i = 2; i < stack.size(); ++i) pointer += "/" + stack[i].name;
    return pointer + "/" + leaf;
  }

  bool on_event(int, nlohmann::json::parse_event_t event, Json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start: {
        // Inside an array `pending_key` still holds an earlier key, so items must not take it as
        // their name.
        std::string name = (!stack.empty() && stack.back().is_object) ? pending_key : std::string();
        stack.push_back(Frame{event == E::object_start, std::move(name), {}});
        break;
      }
      case E::object_end:
      case E::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case E::key: {
        pending_key = parsed.get<std::string>();
        // `insert` reports false when this object already had the key.
        if (!stack.empty() && !stack.back().keys.insert(pending_key).second) {
          if (auto pointer = pointer_below_args(pending_key); !pointer.empty()) duplicates.push_back(pointer);
        }
        break;
      }
      case E::value: break;
    }
    return true;
  }
};

}  // namespace

Result<IpcMessage> parse_ipc_message(std::string_view text) {
  DuplicateTracker tracker;
  auto parsed = parse_outside_json(text, [&tracker](int depth, nlohmann::json::parse_event_t event, Json& value) {
    tracker.on_event(depth, event, value);
  });
  if (!parsed) {
    // Only the depth refusal keeps its own text; other parse failures share one fixed message.
    if (parsed.error() == k_json_too_deep) return fail(parsed.error());
    return fail("invalid IPC message: not JSON");
  }
  Json envelope = std::move(*parsed);
  if (!envelope.is_object()) return fail("invalid IPC message: not an object");
  const auto cmd = envelope.find("cmd");
  if (cmd == envelope.end() || !cmd->is_string()) return fail("invalid IPC message: no command name");

  IpcMessage message;
  message.call.name = cmd->get<std::string>();
  // A missing key is no error here: it stays unset, and the router decides whether one is needed.
  if (const auto key = envelope.find("key"); key != envelope.end()) {
    if (!key->is_string()) return fail("invalid IPC message: invoke key is not text");
    message.key = key->get<std::string>();
  }
  const auto args = envelope.find("args");
  const auto bytes = envelope.find("bytes");
  // A "bytes" member wins over "args", which is then not looked at, even if it is malformed.
  if (bytes != envelope.end()) {
    if (!bytes->is_string()) return fail("invalid IPC message: bytes payload is not Base64 text");
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) return fail("invalid IPC message: bytes payload is not Base64 text");
    message.call.payload = std::move(*decoded);
  } else if (args == envelope.end() || args->is_null()) {
    message.call.payload = Json::object();
  } else if (args->is_object()) {
    message.call.payload = *args;
    // Only object arguments carry the repeated keys along.
    message.call.duplicate_keys = std::move(tracker.duplicates);
  } else {
    return fail("invalid IPC message: arguments are not an object");
  }
  return message;
}

// nlohmann reads a braced list of pairs that start with text as an object, so these are objects,
// not arrays.
Json outcome_to_json(const CallOutcome& outcome) {
  if (!outcome) return {{"ok", false}, {"error", outcome.error()}};
  if (outcome->is_bytes()) return {{"ok", true}, {"bytes", base64_encode(outcome->byte_payload())}};
  return {{"ok", true}, {"value", outcome->json()}};
}

// A JSON value is spliced in as the text the reply supplies, so its members keep the order written
// there. Errors and bytes go through `outcome_to_json`.
std::string outcome_wire_text(const CallOutcome& outcome) {
  if (outcome && !outcome->is_bytes()) return R"({"ok":true,"value":)" + outcome->wire_text() + "}";
  return outcome_to_json(outcome).dump();
}

}  // namespace halyx
