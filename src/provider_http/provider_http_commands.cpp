#include "provider_http/provider_http_commands.h"

namespace halyx {

void bind_provider_http_commands(CommandRegistry&) {}

}  // namespace halyx
