// The frame's one-time start-up wiring. The order is fixed here, in one table; a slot without a
// hook is skipped.

export const STARTUP_WIRING_ORDER = [
  "lastRunTracker",
  "proceduralMemoryRecorder",
  "actionJournal",
  "runNotifications",
  "dataVault",
  "templateAugmenter",
  "vaultWatch",
  "dailyDigest",
  "updateCheckerBoot",
  "agentBridgeHost",
  "environmentReconcile",
  "tailorImport",
  "candidatePromotionWatch",
  "storeHydration",
] as const;

export type WiringId = (typeof STARTUP_WIRING_ORDER)[number];

/** A hook may answer (or resolve to) a stop function; only the environment health monitor's is kept. */
export type WiringHook = () => unknown;
export type WiringHooks = Partial<Record<WiringId, WiringHook>>;

export interface WiringResult {
  ran: WiringId[];
  skipped: WiringId[];
  /** Stops what must stop when the frame is torn down (the workspaces' health monitor). */
  teardown: () => void;
}

/**
 * Runs the hooks one after another. There is no guard here on purpose: each service catches its
 * own failures, so one failing init cannot stop the ones after it.
 */
export async function runStartupWiring(hooks: WiringHooks): Promise<WiringResult> {
  const ran: WiringId[] = [];
  const skipped: WiringId[] = [];
  let stopHealthMonitor: (() => void) | null = null;
  for (const id of STARTUP_WIRING_ORDER) {
    const hook = hooks[id];
    if (!hook) {
      skipped.push(id);
      continue;
    }
    ran.push(id);
    // The store loads run without waiting: backup starts when they settle.
    const result = id === "storeHydration" ? hook() : await hook();
    if (id === "environmentReconcile" && typeof result === "function") stopHealthMonitor = result as () => void;
  }
  return { ran, skipped, teardown: () => stopHealthMonitor?.() };
}

/** Loads the store-file collections in parallel, then starts automatic backup whether or not they failed. */
export async function hydrateThenBackup(loaders: (() => Promise<unknown>)[], startBackup: () => void): Promise<void> {
  await Promise.allSettled(loaders.map((load) => Promise.resolve().then(load)));
  startBackup();
}
