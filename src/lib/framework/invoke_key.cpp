/*
 * Draws random bytes and encodes them as text; a failed draw returns its own error.
 */
#include "framework/invoke_key.h"

#include "common/secure_random.h"
#include "common/z85.h"

namespace halyx {

Result<std::string> generate_invoke_key() {
  auto bytes = secure_random_bytes(16);
  if (!bytes) return fail(bytes.error());
  return z85_encode(*bytes);
}

}  // namespace halyx
