/*
 * Turns raw header lines, one call each, into a status, a content length and a JSON map of
 * headers. A status line wipes what earlier lines gathered, a blank line may mark the head
 * complete, and any other line is split at its first colon and stored by lower-cased name.
 */
#include "provider_http/answer_headers.h"

#include <cctype>
#include <charconv>

namespace halyx {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool is_visible_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace

void AnswerHeaders::add_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    m_headers = Json::object();
    m_content_length.reset();
    m_complete = false;
    const auto space = line.find(' ');
    unsigned status = 0;
    if (space != std::string_view::npos) {
      // "HTTP/1.1 200 OK" gives "200"; without digits here the status stays 0.
      const auto digits = line.substr(space + 1, 3);
      std::from_chars(digits.data(), digits.data() + digits.size(), status);
    }
    m_status = static_cast<std::uint16_t>(status);
    return;
  }
  if (trim(line).empty()) {
    // Status 1xx leaves the head open, since another status line follows; so does 0, meaning no
    // status was read.
    if (m_status >= 200 || (m_status != 0 && m_status < 100)) m_complete = true;
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  std::string name(line.substr(0, colon));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view value = trim(line.substr(colon + 1));
  if (name == "content-length") {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value must be a number: "12x" or an overflowing one leaves the length as it was.
    if (error == std::errc() && end == value.data() + value.size()) m_content_length = length;
  }
  if (!is_visible_value(value)) return;
  m_headers[name] = std::string(value);
}

}  // namespace halyx
