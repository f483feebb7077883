#pragma once
// Downloads for the updater. Blocking; call from the runtime's blocking pool. Safe from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "plugins/updater/updater_settings.h"

namespace halyx {

struct FetchProgress {
  std::function<void(std::uint64_t total)> started;  // 0 when the server names no length
  std::function<void(std::uint64_t chunk)> chunk;
};

class UpdateFetcher {
 public:
  virtual ~UpdateFetcher() = default;
  // The body of a 2xx answer; fails on anything else, or once more than `max_bytes` arrive.
  virtual Result<std::vector<std::uint8_t>> get(const std::string& url, std::size_t max_bytes,
                                                const FetchProgress& progress) = 0;
};

// libcurl, HTTPS only (plus plain HTTP to the settings' loopback origin when a test build names
// one); redirects stay on HTTPS. Reads `settings` at each call; they must outlive the fetcher.
std::unique_ptr<UpdateFetcher> make_curl_fetcher(const UpdaterSettings& settings);

}  // namespace halyx
