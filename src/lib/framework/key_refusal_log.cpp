/*
 * Decides for each refused call whether a line is due, from two counters and the time of the last
 * line; the caller does the writing.
 */
#include "framework/key_refusal_log.h"

#include <fmt/format.h>

namespace halyx {

std::optional<std::string> KeyRefusalLog::note(std::string_view call_name) {
  const std::int64_t now = m_clock.now_ms();
  if (m_logged_each < k_key_refusals_logged_each) {
    ++m_logged_each;
    m_last_line_ms = now;
    return fmt::format("halyx-shell: dropped IPC call to {}: invoke key mismatch", call_name);
  }
  // Counted before the interval test, so a summary includes the call that triggers it: with the
  // tenth line at 0 ms, calls at 1,000 and 60,000 ms yield one line saying 2.
  ++m_since_last_line;
  if (now - m_last_line_ms < k_key_refusal_summary_interval_ms) return std::nullopt;
  const std::uint64_t count = m_since_last_line;
  m_since_last_line = 0;
  m_last_line_ms = now;
  return fmt::format("halyx-shell: dropped {} more IPC calls: invoke key mismatch", count);
}

}  // namespace halyx
