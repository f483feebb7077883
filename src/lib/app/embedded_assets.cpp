/*
 * Answers a request path with a shared decoded body and its MIME type, out of a table of
 * Brotli-compressed files in one blob. serve finds the table entry, decoded returns a copy already
 * in memory or decompresses a new one, and keep_if_hot decides whether the catalog itself holds on
 * to it. The slots and both counters are shared by all callers and touched only under m_mutex,
 * while the table and the blob are read without it.
 */
#include "app/embedded_assets.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace halyx {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> k_types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  // Each extension starts with its only dot, so no entry can match in place of another: "/a/b.mjs"
  // does not end with ".js". The comparison is case-sensitive.
  for (const auto& [ext, type] : k_types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

// Slot i belongs to entry i. The table and the blob are not copied, so both must outlive the
// catalog.
AssetCatalog::AssetCatalog(std::span<const EmbeddedAsset> entries, const unsigned char* blob, std::size_t kept_budget)
    : m_entries(entries), m_blob(blob), m_kept_budget(kept_budget), m_slots(entries.size()) {}

void AssetCatalog::keep_if_hot(Slot& slot, const std::shared_ptr<const std::string>& body) const {
  // The subtraction cannot wrap, because a copy is added only when it fits and so m_kept_bytes
  // never exceeds the budget.
  if (slot.kept || slot.requests < 2 || body->size() > m_kept_budget - m_kept_bytes) return;
  slot.kept = body;
  m_kept_bytes += body->size();
}

std::shared_ptr<const std::string> AssetCatalog::decoded(std::size_t index) const {
  {
    std::lock_guard lock(m_mutex);
    Slot& slot = m_slots[index];
    ++slot.requests;
    if (slot.kept) return slot.kept;
    if (auto live = slot.live.lock()) {
      keep_if_hot(slot, live);
      return live;
    }
  }
  // Decoded outside the lock: a large file must not hold up requests for others. Two threads that
  // race on the same file both decode it, and the first one stored is shared.
  const EmbeddedAsset& entry = m_entries[index];
  auto body = std::make_shared<std::string>(entry.size, '\0');
  // Goes in as the room available and comes back as the bytes written: a 10-byte stream recorded
  // as 15 decodes without an error, and only the size comparison rejects it.
  std::size_t size = entry.size;
  if (BrotliDecoderDecompress(entry.compressed_size, m_blob + entry.offset, &size,
                              reinterpret_cast<uint8_t*>(body->data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.size)
    return nullptr;
  std::lock_guard lock(m_mutex);
  Slot& slot = m_slots[index];
  if (slot.kept) return slot.kept;
  // No keep_if_hot is needed here: this request was counted before the other thread stored its
  // copy, so that thread already saw at least two requests.
  if (auto live = slot.live.lock()) return live;
  std::shared_ptr<const std::string> shared = std::move(body);
  slot.live = shared;
  ++m_decodes;
  keep_if_hot(slot, shared);
  return shared;
}

std::size_t AssetCatalog::decoded_count() const {
  std::lock_guard lock(m_mutex);
  return m_decodes;
}

std::size_t AssetCatalog::kept_bytes() const {
  std::lock_guard lock(m_mutex);
  return m_kept_bytes;
}

std::optional<ServedAsset> AssetCatalog::serve(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    // An entry with a null path is skipped before the comparison, which would otherwise read
    // through the null pointer.
    if (!m_entries[i].path || path != m_entries[i].path) continue;
    auto body = decoded(i);
    if (!body) return std::nullopt;
    return ServedAsset{std::move(body), std::string(mime_type_for(path))};
  }
  return std::nullopt;
}

}  // namespace halyx
