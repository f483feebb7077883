#include "app/app_context.h"

#include "common/product.h"

#include <regex>

namespace halyx {

std::string content_security_policy() {
  // Scripts: our own files and WebAssembly only. The page scripts the host injects are not governed
  // by the page policy, and the in-browser model engine and PDF extractor are bundled, not fetched.
  return "default-src 'self'; "
         "connect-src 'self' https://corvanthe.ai https://generativelanguage.googleapis.com "
         "https://*.googleapis.com https://api.anthropic.com https://api.openai.com https://opencode.ai "
         "https://openrouter.ai https://esm.run https://cdn.jsdelivr.net https://huggingface.co "
         "https://*.hf.co https://cdn-lfs.huggingface.co https://raw.githubusercontent.com wss: "
         "ws://127.0.0.1:* ws://localhost:* http://127.0.0.1:* http://localhost:*; "
         "img-src 'self' data: https: blob: asset:; "
         "style-src 'self' 'unsafe-inline'; "
         "script-src 'self' 'wasm-unsafe-eval'; "
         "font-src 'self' data:";
}

AppContext build_app_context() {
  AppContext context;
  context.product_name = k_product_name;
  context.version = k_product_version;
  context.identifier = k_app_identifier;
  context.content_security_policy = content_security_policy();
  context.updater.endpoint = std::string(k_maker_origin) + "Installers/halyx-latest.json";
  context.updater.public_key = k_update_public_key;
  context.maker_origin = k_maker_origin;
  return context;
}

Result<void> apply_test_maker_origin(AppContext& context, const char* value, bool empty_when_unset) {
  if (value == nullptr || *value == '\0') {
    if (empty_when_unset) context.maker_origin.clear();
    return {};
  }
  static const std::regex loopback(R"(^http://127\.0\.0\.1:([0-9]{1,5})/$)");
  std::cmatch match;
  if (!std::regex_match(value, match, loopback) || std::stoul(match[1].str()) == 0 ||
      std::stoul(match[1].str()) > 65535)
    return fail("HALYX_TEST_MAKER_ORIGIN must be http://127.0.0.1:{port}/");
  context.maker_origin = value;
  context.updater.endpoint = context.maker_origin + "Installers/halyx-latest.json";
  // The updater takes its loopback origin without the closing slash.
  context.updater.loopback_origin = context.maker_origin.substr(0, context.maker_origin.size() - 1);
  return {};
}

}  // namespace halyx
