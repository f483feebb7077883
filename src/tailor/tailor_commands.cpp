#include "tailor/tailor_commands.h"

namespace halyx {

void bind_tailor_commands(CommandRegistry&) {}

}  // namespace halyx
