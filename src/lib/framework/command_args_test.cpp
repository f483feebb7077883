/*
 * Sends raw IPC messages through parsing, the command table lookup and decode_args, then checks
 * the exact error texts and the typed values that come out. The decode helper uses the
 * declarations of the real table, so renaming a command there, or renaming, reordering or retyping
 * its arguments, can change what these tests see. The record decoder test takes the same steps by
 * hand because it has to pass in a decoder of its own.
 */
#include "framework/command_args.h"

#include <gtest/gtest.h>

#include "framework/command_table.h"
#include "framework/ipc_message.h"

namespace halyx {
namespace {

// Parse failures, unknown names and decoding failures come back through the same Result, so only
// the message tells them apart. The empty decoder map means that a Record argument meets no
// command-specific check here.
Result<DecodedArgs> decode(std::string_view message) {
  auto parsed = parse_ipc_message(message);
  if (!parsed) return fail(parsed.error());
  const CommandEntry* entry = find_command(parsed->call.name);
  if (!entry) return fail("unknown command");
  return decode_args(parsed->call, entry->args, {});
}

// The range cases lie outside their types: 2147483648 is one above the largest i32, 256 one above
// the largest byte, 70000 is past the u16 limit of 65535, and -1 is below zero. The bytes payload
// case names recordingId because that is the first argument save_macro_media declares. The
// uppercase HWND case shows that keys are matched by case.
TEST(DecodeArgs, AnswersTheFrameworkTextsForEachFailure) {
  struct Case {
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {R"({"cmd":"focus_native_window","args":{}})", "command focus_native_window missing required key hwnd"},
      {R"({"cmd":"focus_native_window","args":{"hwnd":"123"}})",
       "invalid args `hwnd` for command `focus_native_window`: invalid type: string \"123\", expected isize"},
      {R"({"cmd":"save_macro_media","bytes":"AAEC"})",
       "command save_macro_media expected a value for key recordingId but the IPC call used a bytes payload"},
      {R"({"cmd":"environment_port_in_use","args":{"port":70000}})",
       "invalid args `port` for command `environment_port_in_use`: invalid value: integer `70000`, expected u16"},
      {R"({"cmd":"environment_stop_browser","args":{"pid":-1}})",
       "invalid args `pid` for command `environment_stop_browser`: invalid value: integer `-1`, expected u32"},
      {R"({"cmd":"scroll_native","args":{"hwnd":1,"delta":2147483648}})",
       "invalid args `delta` for command `scroll_native`: invalid value: integer `2147483648`, expected i32"},
      {R"({"cmd":"save_macro_media","args":{"recordingId":"r","seq":1,"bytes":[1,256]}})",
       "invalid args `bytes` for command `save_macro_media`: invalid value: integer `256`, expected u8"},
      {R"({"cmd":"send_keys_native","args":{"hwnd":1,"keys":["a",2]}})",
       "invalid args `keys` for command `send_keys_native`: invalid type: integer `2`, expected a string"},
      {R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":[]}})",
       "invalid args `locator` for command `resolve_ui_element`: invalid type: sequence, expected a map"},
      {R"({"cmd":"resolve_ui_element","args":{"hwnd":1,"locator":{"name":"a","name":"b"}}})",
       "invalid args `locator` for command `resolve_ui_element`: duplicate field `name`"},
      {R"({"cmd":"uia_dialog_summary","args":{"hwnd":1,"modalDescendantOnly":null}})",
       "invalid args `modalDescendantOnly` for command `uia_dialog_summary`: invalid type: null, expected a boolean"},
      {R"({"cmd":"focus_native_window","args":{"HWND":1}})", "command focus_native_window missing required key hwnd"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.message);
    // Stops the test at a message that decodes after all, since there would be no error text to
    // compare.
    ASSERT_FALSE(decoded) << c.message;
    EXPECT_EQ(decoded.error(), c.error) << c.message;
  }
}

TEST(DecodeArgs, ReadsTypedValuesAndTreatsNullOptionalsAsAbsent) {
  // Neither the null button nor the undeclared key extra may make decoding fail, and negative
  // handles and coordinates must keep their sign.
  auto decoded = decode(
      R"({"cmd":"click_screen_native","args":{"hwnd":-5,"screenX":-10,"screenY":20,"button":null,"extra":true}})");
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->window_handle("hwnd"), -5);
  EXPECT_EQ(decoded->i32("screenX"), -10);
  EXPECT_EQ(decoded->i32("screenY"), 20);
  EXPECT_FALSE(decoded->optional_text("button"));

  auto bridge = decode(R"({"cmd":"agent_bridge_start","args":{"token":"t"}})");
  ASSERT_TRUE(bridge) << bridge.error();
  // Here the optional key is missing altogether, where button above was present but null; both
  // must read as absent.
  EXPECT_FALSE(bridge->optional_u16("port"));
  auto scan = decode(R"({"cmd":"tailor_scan_paths","args":{"paths":["/a"],"maxDepth":3,"ignore":["x"]}})");
  ASSERT_TRUE(scan) << scan.error();
  // maxDepth is declared as Usize, yet it is read through the 64-bit accessor.
  EXPECT_EQ(scan->optional_u64("maxDepth"), 3u);
  EXPECT_EQ(scan->optional_text_list("ignore")->front(), "x");
}

TEST(DecodeArgs, RunsTheCommandsRecordDecoder) {
  auto parsed = parse_ipc_message(R"({"cmd":"provider_http_request","args":{"req":{"url":1}}})");
  ASSERT_TRUE(parsed);
  // Decoders are keyed by argument name, not by command name. The message a decoder returns
  // becomes the tail of the framework's text, after the argument and the command.
  std::map<std::string, RecordDecoder, std::less<>> decoders{{"req", [](const Json& value) -> Result<void> {
                                                                if (!value.at("url").is_string())
                                                                  return fail(
                                                                      "invalid type: integer `1`, expected a string");
                                                                return {};
                                                              }}};
  auto decoded = decode_args(parsed->call, find_command("provider_http_request")->args, decoders);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(),
            "invalid args `req` for command `provider_http_request`: invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace halyx
