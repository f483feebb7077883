// One command host per suite: started and installed as the page's shell before the suite's own
// hooks, removed and stopped after them. Vitest runs beforeAll hooks in the order they are
// registered and afterAll hooks in the reverse order (its default "stack" hook sequence), so a
// suite calls this before it registers its own hooks: they see the door up, and end before it stops.

import { afterAll, beforeAll } from "vitest";
import { type CmdhostDoor, type CmdhostOptions, startCmdhost } from "./cmdhostDoor";
import { startFetchClock } from "./fetchClock";
import { suiteStandIn } from "./suiteStandIn";

export interface CmdhostSessionOptions extends CmdhostOptions {
  /** Moves the host's virtual clock on with real time until the suite ends. */
  realTime?: boolean;
}

// The door's own start deadline (20 s) reports a host that never answers before this ceiling,
// which only stops a hook that hangs.
const HOOK_TIMEOUT_MS = 30_000;

/**
 * Registers the hooks of one command host for the current suite and answers the door. Options
 * given as a function are read when the host starts (for paths the suite makes just then).
 */
export function useCmdhost(options: CmdhostSessionOptions | (() => CmdhostSessionOptions) = {}): CmdhostDoor {
  let door: CmdhostDoor | null = null;
  let uninstall: (() => void) | null = null;
  let unfollow: (() => void) | null = null;
  beforeAll(async () => {
    const { realTime, ...start } = typeof options === "function" ? options() : options;
    await startFetchClock();
    door = await startCmdhost(start);
    uninstall = door.install();
    if (realTime) unfollow = door.sim.followRealTime();
  }, HOOK_TIMEOUT_MS);
  afterAll(async () => {
    unfollow?.();
    uninstall?.();
    await door?.stop();
    door = null;
  }, HOOK_TIMEOUT_MS);
  return suiteStandIn(() => door, "the command host runs only while its suite runs");
}
