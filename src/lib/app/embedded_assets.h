#pragma once
// The frontend build, compressed into the executable at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halyx {

struct EmbeddedAsset {
  const char* path;  // "/index.html"
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t size;
};

// Provided by the generated table (linked only into the app).
std::span<const EmbeddedAsset> embedded_asset_entries();
const unsigned char* embedded_asset_blob();

struct ServedAsset {
  std::string body;
  std::string mime_type;
};

class AssetCatalog {
 public:
  AssetCatalog(std::span<const EmbeddedAsset> entries, const unsigned char* blob) : m_entries(entries), m_blob(blob) {}
  // Decompresses the file at `path` ("/" means "/index.html"); nullopt when there is none.
  // Safe from any thread.
  std::optional<ServedAsset> serve(std::string_view path) const;
  std::size_t count() const { return m_entries.size(); }

 private:
  std::span<const EmbeddedAsset> m_entries;
  const unsigned char* m_blob;
};

std::string_view mime_type_for(std::string_view path);

}  // namespace halyx
