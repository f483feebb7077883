/*
 * Builds a ZIP archive in one growing byte string, with no compression and no check on names. Each
 * added entry writes its local header, name and data at once; aliases are held back until the end,
 * when the central directory and the end record are appended. Call finish once, after the last
 * entry and alias, because it appends to the same bytes.
 */
#pragma once
// A writer of small ZIP archives by hand, hostile ones included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halyx::testing {

// Stored (uncompressed) entries written by hand, so names and sizes can be anything.
class StoredZipWriter {
 public:
  struct Entry {
    std::string name, data;
    std::uint32_t offset = 0;
  };
  void add(std::string name, std::string data) {
    // The offset is taken before the local header is written, so it points at the header's first
    // byte; the first entry gets 0.
    Entry entry{std::move(name), std::move(data), static_cast<std::uint32_t>(m_bytes.size())};
    header(0x04034b50);
    u16(20), u16(0), u16(0), u16(0), u16(0);
    u32(crc32(entry.data)), u32(entry.data.size()), u32(entry.data.size());
    u16(entry.name.size()), u16(0);
    m_bytes += entry.name;
    m_bytes += entry.data;
    m_entries.push_back(std::move(entry));
  }
  // A second directory record for an entry already added: two names, one run of bytes.
  void add_alias(std::size_t index, std::string name) {
    // The index counts added entries from 0 and must be in range. The copy keeps offset and data,
    // so only the name differs.
    Entry alias = m_entries[index];
    alias.name = std::move(name);
    m_aliases.push_back(std::move(alias));
  }
  std::string finish() {
    const auto directory_offset = static_cast<std::uint32_t>(m_bytes.size());
    std::vector<Entry> all = m_entries;
    all.insert(all.end(), m_aliases.begin(), m_aliases.end());
    for (const auto& entry : all) {
      header(0x02014b50);
      u16(20), u16(20), u16(0), u16(0), u16(0), u16(0);
      u32(crc32(entry.data)), u32(entry.data.size()), u32(entry.data.size());
      u16(entry.name.size()), u16(0), u16(0), u16(0), u16(0);
      u32(0), u32(entry.offset);
      m_bytes += entry.name;
    }
    const auto directory_size = static_cast<std::uint32_t>(m_bytes.size() - directory_offset);
    header(0x06054b50);
    u16(0), u16(0), u16(all.size()), u16(all.size());
    u32(directory_size), u32(directory_offset), u16(0);
    return m_bytes;
  }

 private:
  static std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
      crc ^= c;
      // The subtraction gives all ones when the low bit is set and zero otherwise, so no branch is
      // needed.
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
  }
  void header(std::uint32_t signature) { u32(signature); }
  int u16(std::size_t v) {
    m_bytes.push_back(static_cast<char>(v & 0xFF));
    m_bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    return 0;
  }
  // Low half first, and low byte first within it: 0x04034b50 is written as 50 4b 03 04.
  int u32(std::size_t v) {
    u16(v & 0xFFFF);
    u16((v >> 16) & 0xFFFF);
    return 0;
  }
  std::string m_bytes;
  std::vector<Entry> m_entries, m_aliases;
};

}  // namespace halyx::testing
