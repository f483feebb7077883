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
  // Shared with every response that streams it at the same time, and with the catalog where the
  // catalog keeps it: a response streams it without a copy.
  std::shared_ptr<const std::string> body;
  std::string mime_type;
};

class AssetCatalog {
 public:
  // Decoded bytes the catalog keeps at most for files fetched more than once.
  static constexpr std::size_t k_default_kept_bytes = std::size_t{8} << 20;

  AssetCatalog(std::span<const EmbeddedAsset> entries, const unsigned char* blob,
               std::size_t kept_budget = k_default_kept_bytes);
  AssetCatalog(const AssetCatalog&) = delete;
  AssetCatalog& operator=(const AssetCatalog&) = delete;

  // The file at `path` ("/" means "/index.html"); nullopt when there is none or its stored bytes
  // do not decode to its recorded size. A file is decoded when asked for, and requests made while
  // a decoded copy is still streaming share it. The page fetches most of its modules once, so a
  // copy is kept only from a file's second request on, while the kept copies fit the budget: a
  // file the page fetches again and again is decoded at most twice. Safe from any thread.
  std::optional<ServedAsset> serve(std::string_view path) const;
  std::size_t count() const { return m_entries.size(); }
  // How many times a file has been decoded so far.
  std::size_t decoded_count() const;
  // The decoded bytes the catalog keeps now.
  std::size_t kept_bytes() const;

 private:
  struct Slot {
    std::weak_ptr<const std::string> live;  // the copy responses stream now, if any
    std::shared_ptr<const std::string> kept;
    std::size_t requests = 0;
  };
  std::shared_ptr<const std::string> decoded(std::size_t index) const;
  // Under the lock: shares `body` with the catalog when the file has earned a kept copy.
  void keep_if_hot(Slot& slot, const std::shared_ptr<const std::string>& body) const;

  std::span<const EmbeddedAsset> m_entries;
  const unsigned char* m_blob;
  std::size_t m_kept_budget;
  mutable std::mutex m_mutex;
  mutable std::vector<Slot> m_slots;
  mutable std::size_t m_decodes = 0;
  mutable std::size_t m_kept_bytes = 0;
};

std::string_view mime_type_for(std::string_view path);

}  // namespace halyx
