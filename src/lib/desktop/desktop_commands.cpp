#include "desktop/desktop_commands.h"

namespace halyx {

void bind_desktop_commands(CommandRegistry&) {}

}  // namespace halyx
