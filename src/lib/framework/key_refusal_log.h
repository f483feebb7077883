#pragma once
// The standard error lines about calls dropped for a wrong invoke key. A page can post such calls
// without end, so only the first ten get a line each; after them at most one line a minute says
// how many were dropped since the line before. Two counters and a time are all it keeps.
// Main thread only (as the router).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace halyx {

inline constexpr std::uint64_t k_key_refusals_logged_each = 10;
inline constexpr std::int64_t k_key_refusal_summary_interval_ms = 60'000;

class KeyRefusalLog {
 public:
  explicit KeyRefusalLog(const platform::Clock& clock) : m_clock(clock) {}

  // Notes one dropped call by its name (the page's text, unescaped); answers the line to write
  // for it, if any. The line names neither key.
  std::optional<std::string> note(std::string_view call_name);

 private:
  const platform::Clock& m_clock;
  std::uint64_t m_logged_each = 0;
  std::uint64_t m_since_last_line = 0;
  std::int64_t m_last_line_ms = 0;
};

}  // namespace halyx
