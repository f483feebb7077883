#pragma once

#include <string>

namespace halyx {

// The updater's settings from the application context.
struct UpdaterSettings {
  std::string endpoint;    // the release manifest, over HTTPS
  std::string public_key;  // Base64 of the Ed25519 public key that signs installers
};

}  // namespace halyx
