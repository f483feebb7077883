/*
 * Downloads one address into memory with libcurl, under a size limit and with progress reports.
 * The address is checked before libcurl is set up, then one easy handle is configured and run to
 * its end on the calling thread. The on_data callback and get share a Transfer on get's stack,
 * which collects the body and records why a transfer was stopped.
 */
#include "plugins/updater/update_fetcher.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include "lazy_libs/curl_library.h"
#include "plugins/updater/update_manifest.h"

namespace halyx {
namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Transfer {
  std::vector<std::uint8_t> body;
  std::size_t max_bytes = 0;
  const FetchProgress* progress = nullptr;
  CURL* handle = nullptr;
  bool started = false;
  bool too_large = false;
};

// Returning a count other than the one received makes libcurl abort. The 0 returned for an
// oversized body therefore ends the transfer, and too_large tells that case from other write
// errors.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!transfer->started) {
    transfer->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A declared length over the limit stops the download before a byte is stored. An unknown
    // length is -1, passes here and is reported as 0.
    if (length > 0 && static_cast<std::uint64_t>(length) > transfer->max_bytes) {
      transfer->too_large = true;
      return 0;
    }
    if (transfer->progress->started) transfer->progress->started(length > 0 ? static_cast<std::uint64_t>(length) : 0);
  }
  // Enforces the limit on what really arrives, whatever length was declared. With a limit of 10, 8
  // bytes held and 3 more arriving, 11 is too many and nothing is appended.
  if (transfer->body.size() + n > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.insert(transfer->body.end(), data, data + n);
  if (transfer->progress->chunk) transfer->progress->chunk(n);
  return n;
}

class CurlFetcher final : public UpdateFetcher {
 public:
  explicit CurlFetcher(const UpdaterSettings& settings) : m_settings(settings) {}

  Result<std::vector<std::uint8_t>> get(const std::string& url, std::size_t max_bytes,
                                        const FetchProgress& progress) override {
    const std::string& loopback_origin = m_settings.loopback_origin;
    if (!is_allowed_update_url(url, loopback_origin)) return fail("update address must use HTTPS");
    // Set up with the first download, not with the plugin: libcurl is loaded on its first call.
    const CURLcode global_result = curl_process_setup();
    if (global_result != CURLE_OK)
      return fail(fmt::format("update download failed: {}", curl_easy_strerror(global_result)));
    std::unique_ptr<CURL, CurlFree> handle(curl_easy_init());
    if (!handle) return fail("update download failed: cannot start a transfer");
    Transfer transfer;
    transfer.max_bytes = max_bytes;
    transfer.progress = &progress;
    transfer.handle = handle.get();
    CURL* h = handle.get();
    const bool loopback = !loopback_origin.empty() && url.starts_with(loopback_origin);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, loopback ? "http" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed for HTTPS downloads only, up to five, and must lead to HTTPS again.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, loopback ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Without this, the error page of a 404 would be returned as the download.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for timeouts, which is unsafe in a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    // Together with the next option this gives up after 60 seconds below one byte per second.
    // There is no limit on total time, so a slow but moving download can finish.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(h);
    // Tested before the code, because the abort from on_data would otherwise show as a general
    // write error.
    if (transfer.too_large) return fail("update download failed: larger than the size limit");
    if (code != CURLE_OK) return fail(fmt::format("update download failed: {}", curl_easy_strerror(code)));
    // If no data reached on_data, the start is reported here, so a successful download still
    // announces itself.
    if (!transfer.started && progress.started) progress.started(0);
    return std::move(transfer.body);
  }

 private:
  const UpdaterSettings& m_settings;
};

}  // namespace

std::unique_ptr<UpdateFetcher> make_curl_fetcher(const UpdaterSettings& settings) {
  return std::make_unique<CurlFetcher>(settings);
}

}  // namespace halyx
