#pragma once
// The frontend build, compressed into the executable at build time.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  // Shared with the catalog, which keeps it: a response streams it without a copy.
  std::shared_ptr<const std::string> body;
  std::string mime_type;
};

class AssetCatalog {
 public:
  AssetCatalog(std::span<const EmbeddedAsset> entries, const unsigned char* blob);
  AssetCatalog(const AssetCatalog&) = delete;
  AssetCatalog& operator=(const AssetCatalog&) = delete;

  // The file at `path` ("/" means "/index.html"); nullopt when there is none or its stored bytes
  // do not decode to its recorded size. A file is decoded on its first request and kept, so a page
  // that fetches it again costs no decoding. Safe from any thread.
  std::optional<ServedAsset> serve(std::string_view path) const;
  std::size_t count() const { return m_entries.size(); }
  // How many files have been decoded so far (each at most once).
  std::size_t decoded_count() const;

 private:
  std::shared_ptr<const std::string> decoded(std::size_t index) const;

  std::span<const EmbeddedAsset> m_entries;
  const unsigned char* m_blob;
  mutable std::mutex m_mutex;
  mutable std::vector<std::shared_ptr<const std::string>> m_decoded;
  mutable std::size_t m_decodes = 0;
};

std::string_view mime_type_for(std::string_view path);

}  // namespace halyx
