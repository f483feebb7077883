#pragma once
// Key tokens, text segmentation and URL repair of the input commands.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "desktop/input_synthesizer.h"

namespace halyx::desktop {

// "ctrl" → Control, "F5" → F5, "A" → the character A; "empty key token", "unknown key token: {}".
Result<Key> parse_key_token(std::string_view token);

// A run of text to type, or a key to click (Tab, Enter).
struct TextSegment {
  std::string text;  // empty for a key
  Key key;
  bool is_key() const { return text.empty(); }
  bool operator==(const TextSegment&) const = default;
};

// Tab → Tab key, LF → Enter, CR → Enter (a following LF is consumed with it).
std::vector<TextSegment> segment_text(std::string_view text);

// "https//…" and "http//…" (any ASCII case) get their colon back; the URL is trimmed.
std::string repair_url(std::string_view url);

}  // namespace halyx::desktop
