/*
 * Prepares user-supplied strings for input: a token becomes one Key, a text becomes an ordered
 * list of typed runs and key clicks, and a URL gets a lost colon back. The three functions are
 * independent of each other and keep no state between calls, apart from a constant name table
 * built on first use.
 */
#include "desktop/key_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "desktop/desktop_text.h"
#include "platform/text_codec.h"

namespace halyx::desktop {
namespace vk = platform::vk;

Result<Key> parse_key_token(std::string_view raw) {
  const std::string token = trim_text(raw);
  if (token.empty()) return fail("empty key token");
  // Names are stored in lower case because the lookup lowers the token. A blank needs the name
  // "space", since a bare one is trimmed away and fails as empty.
  static const std::map<std::string, Key, std::less<>> k_names = [] {
    std::map<std::string, Key, std::less<>> names = {
        {"ctrl", Key::virtual_key_of(vk::k_control)},
        {"control", Key::virtual_key_of(vk::k_control)},
        {"alt", Key::virtual_key_of(vk::k_menu)},
        {"shift", Key::virtual_key_of(vk::k_shift)},
        {"win", Key::virtual_key_of(vk::k_lwin)},
        {"cmd", Key::virtual_key_of(vk::k_lwin)},
        {"meta", Key::virtual_key_of(vk::k_lwin)},
        {"super", Key::virtual_key_of(vk::k_lwin)},
        {"command", Key::virtual_key_of(vk::k_lwin)},
        {"enter", Key::virtual_key_of(vk::k_return)},
        {"return", Key::virtual_key_of(vk::k_return)},
        {"esc", Key::virtual_key_of(vk::k_escape)},
        {"escape", Key::virtual_key_of(vk::k_escape)},
        {"tab", Key::virtual_key_of(vk::k_tab)},
        {"del", Key::virtual_key_of(vk::k_delete)},
        {"delete", Key::virtual_key_of(vk::k_delete)},
        {"backspace", Key::virtual_key_of(vk::k_back)},
        {"space", Key::character_of(u' ')},
        {"plus", Key::character_of(u'+')},
        {"+", Key::character_of(u'+')},
        {"minus", Key::character_of(u'-')},
        {"-", Key::character_of(u'-')},
        {"up", Key::virtual_key_of(vk::k_up)},
        {"down", Key::virtual_key_of(vk::k_down)},
        {"left", Key::virtual_key_of(vk::k_left)},
        {"right", Key::virtual_key_of(vk::k_right)},
        {"home", Key::virtual_key_of(vk::k_home)},
        {"end", Key::virtual_key_of(vk::k_end)},
        {"pageup", Key::virtual_key_of(vk::k_prior)},
        {"pagedown", Key::virtual_key_of(vk::k_next)},
    };
    // Relies on consecutive key codes: n = 12 gives k_f1 + 11.
    for (int n = 1; n <= 12; ++n)
      names[fmt::format("f{}", n)] = Key::virtual_key_of(static_cast<std::uint16_t>(vk::k_f1 + n - 1));
    return names;
  }();
  if (const auto it = k_names.find(lower_text(token)); it != k_names.end()) return it->second;
  // Uses the token in its original case, so "A" and "a" stay different characters. The length is
  // counted in UTF-16 units: "é" is two UTF-8 bytes but one unit and passes, while a character
  // that needs a surrogate pair is rejected.
  const std::u16string units = platform::utf8_to_utf16(token);
  if (units.size() == 1) return Key::character_of(units[0]);
  return fail(fmt::format("unknown key token: {}", token));
}

std::vector<TextSegment> segment_text(std::string_view text) {
  std::vector<TextSegment> segments;
  std::string pending;
  // Ends the current run of text. Empty runs are skipped because a segment with empty text counts
  // as a key.
  const auto flush = [&] {
    if (!pending.empty()) segments.push_back({std::move(pending), {}});
    pending.clear();
  };
  const auto key = [&](std::uint16_t code) {
    // Text collected so far must come before the key to keep the input order.
    flush();
    segments.push_back({"", Key::virtual_key_of(code)});
  };
  // Going byte by byte does not split UTF-8 characters, as the bytes of a multi-byte character
  // never equal an ASCII control code.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      key(vk::k_tab);
    } else if (c == '\n') {
      key(vk::k_return);
    } else if (c == '\r') {
      key(vk::k_return);
      // Skips the LF of a CR LF pair: "\r\r\n" gives two Enters, one for the lone CR and one for
      // the pair.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      pending.push_back(c);
    }
  }
  flush();
  return segments;
}

std::string repair_url(std::string_view url) {
  const std::string trimmed = trim_text(url);
  // Lowers only the URL's letters, so the prefix must be given in lower case.
  const auto starts_with = [&](std::string_view prefix) {
    return trimmed.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), trimmed.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); });
  };
  if (starts_with("https//")) return "https://" + trimmed.substr(7);
  if (starts_with("http//")) return "http://" + trimmed.substr(6);
  return trimmed;
}

}  // namespace halyx::desktop
