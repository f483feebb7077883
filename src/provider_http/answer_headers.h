#pragma once
// Collects the head of an HTTP answer from libcurl's header lines. A new status line starts a
// new head, so interim (1xx) answers and redirects leave only the last head.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace halyx {

class AnswerHeaders {
 public:
  // One raw header line as libcurl hands it over, line ending included.
  void add_line(std::string_view line);

  // True once the blank line that ends a final (non-1xx) head has been seen.
  bool complete() const { return m_complete; }
  std::uint16_t status() const { return m_status; }
  std::optional<std::uint64_t> content_length() const { return m_content_length; }

  // Lower-cased names; values of visible ASCII and tabs only (others left out); the last of a
  // repeated name wins.
  const Json& headers() const { return m_headers; }

 private:
  Json m_headers = Json::object();
  std::uint16_t m_status = 0;
  std::optional<std::uint64_t> m_content_length;
  bool m_complete = false;
};

}  // namespace halyx
