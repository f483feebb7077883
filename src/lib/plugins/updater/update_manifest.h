#pragma once
// The release manifest and the installer's signature.
//
// Manifest ("halyx-latest.json"): {"version": "0.9.0", "notes"?: text, "pub_date"?: text,
//   "platforms": {"windows-x86_64": {"url": "https://…/installer.exe", "signature": Base64}}}
// The signature is a detached Ed25519 signature (64 bytes, Base64) over the installer's bytes,
// checked against the public key fixed at build time before anything is started.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace halyx {

inline constexpr const char* k_update_platform = "windows-x86_64";
inline constexpr std::size_t k_manifest_max_bytes = 1024 * 1024;
inline constexpr std::size_t k_installer_max_bytes = 512ull * 1024 * 1024;

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;
};

// Whether `candidate` is a later version than `current`: a leading "v" is dropped, parts split
// at '.', missing parts count 0; any part that is not a decimal number makes it not newer.
bool is_newer_version(std::string_view candidate, std::string_view current);

// The offer the manifest makes to this build, or none when its version is not newer.
Result<std::optional<UpdateOffer>> parse_update_manifest(std::string_view text, std::string_view current_version);

// Fails with "update signature verification failed" on any mismatch or malformed key/signature.
Result<void> verify_update_signature(std::span<const std::uint8_t> installer, std::string_view signature_base64,
                                     std::string_view public_key_base64);

// Only HTTPS, or exactly the test build's loopback origin.
bool is_allowed_update_url(std::string_view url, std::string_view loopback_origin);

}  // namespace halyx
