/*
 * Numbers entries by counting additions, so trimming from the front raises first() while the
 * entries that stay keep their numbers.
 */
#include "platform/sim/sim_journal.h"

namespace halyx::platform::sim {

void SimJournal::add(std::string entry) {
  ++m_next;
  m_entries.push_back(std::move(entry));
  trim();
}

void SimJournal::set_limit(std::optional<std::size_t> limit) {
  m_limit = limit;
  trim();
}

void SimJournal::trim() {
  if (!m_limit) return;
  while (m_entries.size() > *m_limit) m_entries.pop_front();
}

}  // namespace halyx::platform::sim
