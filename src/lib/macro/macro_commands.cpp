#include "macro/macro_commands.h"

namespace halyx {

void bind_macro_commands(CommandRegistry&) {}

}  // namespace halyx
