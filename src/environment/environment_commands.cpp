#include "environment/environment_commands.h"

namespace halyx {

void bind_environment_commands(CommandRegistry&) {}

}  // namespace halyx
