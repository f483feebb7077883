// Live Mode's session store, built at start beside the other stores: the data registry and the
// reset read and clear it without building Live Mode itself, which loads on its first use.

import { browserTimers } from "../../common/clock";
import { pageStorage } from "../../common/pageStorage";
import { LiveSessionStore } from "../../missions/live/liveSessionStore";

export function composeLiveSessions() {
  const liveSessionStore = new LiveSessionStore({ storage: pageStorage, timers: browserTimers });
  return { liveSessionStore };
}

export type LiveSessionsArea = ReturnType<typeof composeLiveSessions>;
