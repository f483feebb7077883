/*
 * Supplies the first contents of the simulated desktop. load_startup_scenario tries the file named
 * in the environment and, when it cannot be read, parsed or loaded, reports one line on stderr and
 * loads the built-in JSON instead. Both routes pass through startup_scenario, which reads the
 * shift from the environment and, when it is positive, rewrites the JSON before the desktop sees
 * it. Nothing but the constant text is kept between calls, so the environment is read afresh at
 * every load.
 */
#include "platform/sim/default_scenario.h"

#include <fmt/format.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json_parse.h"
#include "common/stderr_line.h"

namespace halyx::platform::sim {

// Each call parses the text again, so a caller may change its copy without touching the next one.
// The strings "self" and "owner" in the actions take the place of handles that are not known in
// advance; the Save As dialog itself declares none.
Json builtin_scenario() {
  static const char* const k_text = R"json({
  "screen": {"width": 1920, "height": 1080},
  "windows": [
    {"hwnd": 65552, "title": "Untitled - Editor", "class": "EditorWindow", "process": "editor.exe",
     "rect": [120, 80, 960, 640], "color": "#f3f3f3",
     "elements": [
       {"type": "button", "id": "saveButton", "name": "Save", "class": "Button", "rect": [12, 6, 80, 28],
        "on_click": [
          {"do": "open_window", "window": {
            "title": "Save As", "class": "#32770", "process": "editor.exe", "owner": "self", "modal": true,
            "rect": [360, 280, 480, 220], "color": "#e8e8e8",
            "elements": [
              {"type": "text", "name": "File name:", "rect": [16, 40, 90, 24]},
              {"type": "edit", "id": "fileName", "name": "File name:", "class": "Edit", "rect": [110, 40, 350, 24],
               "value": "Untitled.txt"},
              {"type": "button", "id": "dialogSave", "name": "Save", "class": "Button", "rect": [260, 170, 96, 30],
               "on_click": [{"do": "set_window", "hwnd": "owner", "title": "Untitled.txt - Editor"},
                            {"do": "close_window"}]},
              {"type": "button", "id": "dialogCancel", "name": "Cancel", "class": "Button", "rect": [368, 170, 96, 30],
               "on_click": [{"do": "close_window"}]}
            ]}}
        ]},
       {"type": "edit", "id": "textArea", "name": "Text editor", "class": "Edit", "rect": [0, 40, 960, 600],
        "value": "", "multiline": true}
     ],
     "focused": "textArea"},
    {"hwnd": 65568, "class": "SimBrowserWindow", "process": "simbrowser.exe", "rect": [200, 120, 1280, 800],
     "browser": {"url": "about:newtab", "page_delay_ms": 400, "pages": {
       "about:newtab": {"title": "New Tab"},
       "https://example.com/": {"title": "Example Domain", "elements": [
         {"type": "text", "name": "Example Domain", "rect": [40, 80, 400, 40]},
         {"type": "hyperlink", "name": "More information...", "rect": [40, 140, 200, 24]}
       ]}
     }}},
    {"hwnd": 65584, "title": "Inbox - Mail", "class": "MailWindow", "process": "mail.exe",
     "rect": [320, 160, 1000, 700], "color": "#fafafa",
     "elements": [
       {"type": "toolbar", "name": "Actions", "rect": [0, 0, 1000, 40], "children": [
         {"type": "button", "id": "sendButton", "name": "Send", "class": "Button", "rect": [10, 6, 80, 28],
          "on_click": [{"do": "set_element", "element": "status", "name": "Message sent"}]},
         {"type": "button", "id": "deleteButton", "name": "Delete", "class": "Button", "rect": [100, 6, 80, 28],
          "on_click": [{"do": "set_element", "element": "status", "name": "Message deleted"}]}
       ]},
       {"type": "list", "name": "Messages", "rect": [0, 40, 320, 620], "children": [
         {"type": "listitem", "name": "Welcome to Mail", "rect": [0, 40, 320, 40]},
         {"type": "listitem", "name": "Quarterly report", "rect": [0, 80, 320, 40]}
       ]},
       {"type": "edit", "id": "toField", "name": "To", "class": "Edit", "rect": [330, 50, 660, 26], "value": ""},
       {"type": "edit", "id": "bodyField", "name": "Message", "class": "Edit", "rect": [330, 86, 660, 560],
        "value": "", "multiline": true},
       {"type": "text", "id": "status", "name": "Ready", "rect": [0, 670, 1000, 30]}
     ]},
    {"hwnd": 65600, "title": "Corvanthe Halyx", "class": "HalyxMainWindow", "process": "corvanthe-halyx.exe",
     "thread": "caller", "rect": [260, 90, 1400, 900], "color": "#101418"}
  ]
})json";
  return Json::parse(k_text);
}

namespace {

// With the built-in desktop the highest handle becomes at most 65600 + 1048576 = 1114176, well
// inside 32 bits.
constexpr std::int64_t k_max_reopen_shift = 1 << 20;

// Walks the whole tree in place, because handles also sit in actions nested under on_click. Every
// handle moves by the same amount, so distinct ones stay distinct and owner links still match:
// with a shift of 1000, 65552 becomes 66552 wherever it is named.
void shift_handles(Json& node, std::int64_t shift) {
  if (node.is_array()) {
    for (Json& item : node) shift_handles(item, shift);
    return;
  }
  if (!node.is_object()) return;
  for (auto& [key, value] : node.items()) {
    const bool handle = key == "hwnd" || key == "owner" || key == "parent" || key == "foreground";
    // Only positive integers move. A 0 stays 0, and a string such as "owner" in a set_window
    // action goes to the recursive call, which leaves it alone.
    if (handle && value.is_number_integer() && value.get<std::int64_t>() > 0)
      value = value.get<std::int64_t>() + shift;
    else
      shift_handles(value, shift);
  }
}

// The shift HALYX_SIM_REOPEN_SHIFT asks for; 0 when unset or not a positive number within bounds.
std::int64_t reopen_shift() {
  const char* text = std::getenv("HALYX_SIM_REOPEN_SHIFT");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // The end pointer rejects trailing text such as "12abc", and a number too long for the type
  // comes back as the type's limit, which the bounds then reject.
  if (*end != '\0' || value <= 0 || value > k_max_reopen_shift) {
    write_stderr_line(fmt::format("simulated desktop: HALYX_SIM_REOPEN_SHIFT {} is not a shift from 1 to {}; ignored",
                                  text, k_max_reopen_shift));
    return 0;
  }
  return value;
}

Json startup_scenario(Json scenario) {
  const std::int64_t shift = reopen_shift();
  return shift > 0 ? reopened_scenario(std::move(scenario), shift) : scenario;
}

}  // namespace

Json reopened_scenario(Json scenario, std::int64_t shift) {
  shift_handles(scenario, shift);
  return scenario;
}

void load_startup_scenario(SimDesktop& desktop) {
  if (const char* path = std::getenv("HALYX_SIM_SCENARIO"); path && *path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string error;
    // This stream's own state shows whether the file opened; a failed copy through rdbuf() marks
    // the receiving stream, not this one.
    if (!file) {
      error = "cannot be read";
    } else {
      const auto scenario = parse_outside_json(text.str());
      if (!scenario) {
        error = scenario.error() == k_json_not_json ? "is not JSON" : scenario.error();
      } else if (auto loaded = desktop.load_scenario(startup_scenario(*scenario)); !loaded) {
        error = loaded.error();
      } else {
        return;
      }
    }
    // Reached only with an error set, since a successful load has returned above. For a file
    // desk.json with the not-JSON error, the line ends "desk.json is not JSON; using the built-in
    // desktop".
    write_stderr_line(fmt::format("simulated desktop: {} {}; using the built-in desktop", path, error));
  }
  (void)desktop.load_scenario(startup_scenario(builtin_scenario()));
}

}  // namespace halyx::platform::sim
