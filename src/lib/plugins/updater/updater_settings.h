#pragma once

#include <string>

namespace halyx {

// The updater's settings from the application context.
struct UpdaterSettings {
  std::string endpoint;    // the release manifest, over HTTPS
  std::string public_key;  // Base64 of the raw 32-byte Ed25519 public key that signs installers
  // Test builds only: one "http://127.0.0.1:{port}" origin admitted beside HTTPS. Empty in the app.
  std::string loopback_origin;
};

}  // namespace halyx
