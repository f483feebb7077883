#pragma once
// The application context: everything the shell needs that is fixed at build time.

#include <cstdint>
#include <span>
#include <string>

#include "common/result.h"

#include "app/window_icon.h"
#include "common/product.h"
#include "plugins/updater/updater_settings.h"

namespace halyx {

struct MainWindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = k_product_name;
  int width = 1400;
  int height = 900;
  // The default window icon: 32 x 32 RGBA.
  std::span<const std::uint8_t, k_window_icon_bytes> icon_rgba = window_icon_rgba();
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  MainWindowSettings window;
  std::string content_security_policy;
  UpdaterSettings updater;
  // Where the installer and the release manifest are hosted; empty when this run may reach none.
  std::string maker_origin;
};

// Lets command bodies read the maker origin of this run (a managed state pointing at the context,
// which is filled before any call arrives).
struct MakerOriginState {
  const AppContext* context = nullptr;
};

// The maker's web origin; build-time constant.
inline constexpr const char* k_maker_origin = "https://corvanthe.ai/";
// Base64 of the raw Ed25519 public key that signs our installers; build-time constant.
inline constexpr const char* k_update_public_key = "Y2MM+RiGw+cZJBUKquia5rRm3c7iXlgeZFOTT6Zi+gU=";

std::string content_security_policy();
AppContext build_app_context();

// Test runs point the maker origin at a loopback server: `value` must be http://127.0.0.1:{port}/.
// Unset, the origin stays as built, or becomes empty with `empty_when_unset` (automation: no update
// check leaves the machine).
Result<void> apply_test_maker_origin(AppContext& context, const char* value, bool empty_when_unset);

}  // namespace halyx
