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
  for (const auto& [ext, type] : k_types)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

std::optional<ServedAsset> AssetCatalog::serve(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& entry : m_entries) {
    if (!entry.path || path != entry.path) continue;
    std::string body(entry.size, '\0');
    std::size_t decoded = entry.size;
    if (BrotliDecoderDecompress(entry.compressed_size, m_blob + entry.offset, &decoded,
                                reinterpret_cast<uint8_t*>(body.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != entry.size)
      return std::nullopt;
    return ServedAsset{std::move(body), std::string(mime_type_for(path))};
  }
  return std::nullopt;
}

}  // namespace halyx
