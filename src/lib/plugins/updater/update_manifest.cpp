/*
 * Decides whether a release manifest offers a newer version, and checks installers and addresses
 * before they are used. The parser turns manifest text into an offer, asking is_newer_version
 * whether there is one at all. Signature and address checks are separate functions that keep no
 * state, so callers can repeat them right before each use.
 */
#include "plugins/updater/update_manifest.h"

#include <sodium.h>

#include <charconv>
#include <vector>

#include "common/base64.h"
#include "common/json.h"
#include "common/json_parse.h"

namespace halyx {
namespace {

// Splits "v0.9.0" into 0, 9 and 0. Empty parts, as in "1..2" or "1.", signs, suffixes such as
// "1.0-beta" and numbers too large for 64 bits all give no result.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end must be reached as well: from_chars stops at the first character that is not a digit
    // and would accept "0-beta" as 0.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = version_parts(candidate);
  const auto b = version_parts(current);
  if (!a || !b) return false;
  // Compares numbers, not text, so 1.10 is later than 1.9. The shorter version is padded with
  // zeros, which makes 1.2 and 1.2.0 equal and neither newer.
  for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

Result<std::optional<UpdateOffer>> parse_update_manifest(std::string_view text, std::string_view current_version) {
  auto parsed = parse_outside_json(text);
  if (!parsed) return fail("invalid update manifest: not a JSON object");
  const Json& manifest = *parsed;
  if (!manifest.is_object()) return fail("invalid update manifest: not a JSON object");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return fail("invalid update manifest: no version");
  // Comes before the platform check, so a manifest without news is no offer rather than an error,
  // even if it lacks an entry for this platform.
  if (!is_newer_version(version->get<std::string>(), current_version)) return std::optional<UpdateOffer>();
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(k_update_platform))
    return fail(std::string("invalid update manifest: no entry for ") + k_update_platform);
  const Json& entry = (*platforms)[k_update_platform];
  // Each contains test must precede the lookup, since operator[] on a const object requires the
  // key to exist.
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() || !entry.contains("signature") ||
      !entry["signature"].is_string())
    return fail("invalid update manifest: the platform entry needs a url and a signature");
  UpdateOffer offer;
  offer.version = version->get<std::string>();
  offer.current_version = std::string(current_version);
  offer.url = entry["url"].get<std::string>();
  offer.signature = entry["signature"].get<std::string>();
  // Notes and date are optional: if missing or not text they stay empty and do not spoil the
  // offer.
  if (const auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) offer.notes = *notes;
  if (const auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) offer.date = *date;
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<void> verify_update_signature(std::span<const std::uint8_t> installer, std::string_view signature_base64,
                                     std::string_view public_key_base64) {
  // Every failure gives the same text, whether the key, the encoding or the signature was at
  // fault.
  const auto refused = [] { return fail("update signature verification failed"); };
  // Negative means failure; a repeated call returns 1 and is fine.
  if (sodium_init() < 0) return refused();
  const auto key = base64_decode(public_key_base64);
  const auto signature = base64_decode(signature_base64);
  // The verify call takes bare pointers and reads 32 key bytes and 64 signature bytes, so shorter
  // input would be read past its end.
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES || !signature || signature->size() != crypto_sign_BYTES)
    return refused();
  if (crypto_sign_verify_detached(signature->data(), installer.data(), installer.size(), key->data()) != 0)
    return refused();
  return {};
}

bool is_allowed_update_url(std::string_view url, std::string_view loopback_origin) {
  // The prefix is 8 characters long, so something must follow it.
  if (url.starts_with("https://") && url.size() > 8) return true;
  if (loopback_origin.empty()) return false;
  // The slash after the origin is required. Without it, an origin ending in port 80 would also
  // match the same host on port 8080.
  return url.starts_with(loopback_origin) && url.size() > loopback_origin.size() && url[loopback_origin.size()] == '/';
}

}  // namespace halyx
