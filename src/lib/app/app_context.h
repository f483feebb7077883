#pragma once
// The application context: everything the shell needs that is fixed at build time.

#include <string>

#include "common/product.h"
#include "plugins/updater/updater_settings.h"

namespace halyx {

struct MainWindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = k_product_name;
  int width = 1400;
  int height = 900;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowSettings window;
  std::string content_security_policy;
  UpdaterSettings updater;
};

// The maker's web origin; build-time constant.
inline constexpr const char* k_maker_origin = "https://corvanthe.ai/";
// Base64 of the raw Ed25519 public key that signs our installers; build-time constant.
inline constexpr const char* k_update_public_key = "Y2MM+RiGw+cZJBUKquia5rRm3c7iXlgeZFOTT6Zi+gU=";

std::string content_security_policy();
AppContext build_app_context();

}  // namespace halyx
