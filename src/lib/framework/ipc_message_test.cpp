/*
 * Checks both directions of the page's call envelope: text comes in through parse_ipc_message, and
 * answers go out through outcome_to_json and outcome_wire_text. The parsing tests compare exact
 * error texts or the parsed fields. The serialising tests compare JSON values first and then
 * literal text, where the order of keys counts as well.
 */
#include "framework/ipc_message.h"

#include <gtest/gtest.h>

namespace halyx {
namespace {

TEST(IpcMessage, RefusesEnvelopesItCannotRead) {
  // Errors are compared whole, so rewording one in the parser breaks its row. The last row shows
  // that a key of the wrong type is refused, although IpcMessage lets the key be absent.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid IPC message: not JSON"},
      {"[1]", "invalid IPC message: not an object"},
      {R"({"args":{}})", "invalid IPC message: no command name"},
      {R"({"cmd":"x","args":[1]})", "invalid IPC message: arguments are not an object"},
      {R"({"cmd":"x","bytes":"@@"})", "invalid IPC message: bytes payload is not Base64 text"},
      {R"({"cmd":"x","key":5})", "invalid IPC message: invoke key is not text"},
  };
  for (const auto& [text, error] : cases) {
    auto parsed = parse_ipc_message(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error);
  }
}

TEST(IpcMessage, NotesDuplicateKeysBelowTheArguments) {
  auto parsed = parse_ipc_message(R"({"cmd":"x","key":"k","args":{"a":{"b":1,"b":2},"c":[{"d":1,"d":1}]}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->key, "k");
  // An array element adds an empty segment to the path, so the repeated "d" inside the list "c" is
  // reported as "/c//d".
  EXPECT_EQ(parsed->call.duplicate_keys, (std::vector<std::string>{"/a/b", "/c//d"}));
}

TEST(IpcMessage, SerialisesOutcomes) {
  EXPECT_EQ(outcome_to_json(CommandReply(Json(3))), (Json{{"ok", true}, {"value", 3}}));
  // One byte 0xff splits into the six-bit groups 63 and 48, which Base64 writes as "/w", padded to
  // four characters with "==".
  EXPECT_EQ(outcome_to_json(CommandReply::bytes({0xff})), (Json{{"ok", true}, {"bytes", "/w=="}}));
  EXPECT_EQ(outcome_to_json(fail("no")), (Json{{"ok", false}, {"error", "no"}}));
}

TEST(IpcMessage, KeepsTheKeyOrderOfOrderedRecords) {
  OrderedJson record;
  record["status"] = 200;
  record["headers"] = OrderedJson::object();
  record["body"] = "x";
  EXPECT_EQ(outcome_wire_text(CommandReply::ordered(record)),
            R"({"ok":true,"value":{"status":200,"headers":{},"body":"x"}})");
  // Plain Json sorts its keys, so "a" comes out before "b" here and "error" before "ok" below;
  // only ordered records keep the order written.
  EXPECT_EQ(outcome_wire_text(CommandReply(Json{{"b", 1}, {"a", 2}})), R"({"ok":true,"value":{"a":2,"b":1}})");
  EXPECT_EQ(outcome_wire_text(fail("no")), R"({"error":"no","ok":false})");
}

}  // namespace
}  // namespace halyx
