#include "missions/missions_commands.h"

namespace halyx {

void bind_missions_commands(CommandRegistry&) {}

}  // namespace halyx
