#pragma once
// The envelope the page script posts for one call:
//   {"cmd": NAME, "key": INVOKE_KEY, "args": {...}}  or  {"cmd": NAME, "key": KEY, "bytes": BASE64}
// The command host uses the same envelope without "key".

#include <optional>
#include <string>
#include <string_view>

#include "framework/call.h"

namespace halyx {

struct IpcMessage {
  Call call;
  std::optional<std::string> key;
};

// Fails with "invalid IPC message: {reason}" when the text is not such an envelope.
Result<IpcMessage> parse_ipc_message(std::string_view text);

// Serialises an answer for the page: {"ok":true,"value":V}, {"ok":true,"bytes":B64} or
// {"ok":false,"error":TEXT}.
Json outcome_to_json(const CallOutcome& outcome);
// The same answer as text, keeping the key order of ordered reply records.
std::string outcome_wire_text(const CallOutcome& outcome);

}  // namespace halyx
