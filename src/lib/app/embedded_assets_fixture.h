#pragma once
// Embedded-asset catalogs made in memory for tests and benchmarks.

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/embedded_assets.h"

namespace halyx::testing {

// A small catalog compressed the way the build does it: one blob, each file at its offset.
struct AssetFixture {
  std::vector<std::string> paths;
  std::vector<unsigned char> blob;
  std::vector<EmbeddedAsset> entries;

  void add(std::string path, const std::string& text) {
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t packed_size = packed.size();
    // A middling quality: the stream decodes the same way, and the fixture is made in milliseconds.
    if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const uint8_t*>(text.data()), &packed_size, packed.data()))
      throw std::runtime_error("the fixture could not compress " + path);
    paths.push_back(std::move(path));
    entries.push_back({nullptr, blob.size(), packed_size, text.size()});
    blob.insert(blob.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
  }
  // Paths are pointed to once every file is in: the vector may move its strings while it grows.
  AssetCatalog catalog(std::size_t kept_budget = AssetCatalog::k_default_kept_bytes) {
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].path = paths[i].c_str();
    return AssetCatalog(entries, blob.data(), kept_budget);
  }
};

// A file of at least `size` bytes that does not compress to nothing, so the decoder works across
// many blocks.
inline std::string large_text(std::size_t size = std::size_t{1} << 18) {
  std::string text;
  uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += "chunk " + std::to_string(state >> 8) + ";\n";
  }
  return text;
}

}  // namespace halyx::testing
