// The real start-up hooks of the app, by wiring id. A service adds its hook here when it lands;
// until then its slot is skipped (and its view shows a placeholder).

import type { WiringHooks } from "./startupWiring";

export const appWiring: WiringHooks = {};
