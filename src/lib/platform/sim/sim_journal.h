#pragma once
// The record of every effect the simulated desktop saw, oldest first. Each entry has a sequence
// number that never changes; with a limit, the journal keeps only the newest entries (a ring), so
// a long session cannot grow it without bound. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace halyx::platform::sim {

class SimJournal {
 public:
  // nullopt: keep every entry.
  explicit SimJournal(std::optional<std::size_t> limit = std::nullopt) : m_limit(limit) {}

  void add(std::string entry);
  // Drops the oldest entries beyond the new limit at once.
  void set_limit(std::optional<std::size_t> limit);
  std::optional<std::size_t> limit() const { return m_limit; }

  // The sequence number of the oldest entry kept, and the one the next entry will get.
  std::uint64_t first() const { return m_next - m_entries.size(); }
  std::uint64_t next() const { return m_next; }
  // The entry with this sequence number; requires first() <= sequence < next().
  const std::string& at(std::uint64_t sequence) const { return m_entries[sequence - first()]; }

  std::size_t size() const { return m_entries.size(); }
  auto begin() const { return m_entries.begin(); }
  auto end() const { return m_entries.end(); }

 private:
  void trim();

  std::optional<std::size_t> m_limit;
  std::deque<std::string> m_entries;
  std::uint64_t m_next = 0;
};

}  // namespace halyx::platform::sim
