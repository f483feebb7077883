// Data watches: a Data Vault key compared on every vault change against the value seen last, at
// most twenty of them, each notifying and optionally queuing an action when it fires.

import { ListenerSet } from "../../common/listenerSet";
import { numberOr, put, textOr } from "../../common/readByType";
import { isPlainObject } from "../../plan/planTypes";
import type { NotifyInput } from "../../log/notificationCenterService";
import { timedId } from "../queue/recordIds";
import type { StorageSource } from "../../common/storedJson";
import { StoredUserList } from "../../common/storedUserList";
import { WATCH_VALUE_CHARS, evaluateWatch, shortWatchValue } from "./watchEvaluation";
import { type WatchAction, type WatchMode, readWatchAction } from "./watchTypes";

export const VAULT_WATCH_STORAGE_KEY = "corvanthe_halyx_vault_watches_v1";
export const VAULT_WATCH_LIMIT = 20;

export interface VaultWatch {
  id: string;
  key: string;
  mode: WatchMode | string;
  expected?: string;
  action?: WatchAction;
  enabled: boolean;
  createdAt: number;
  lastValue: string | null;
  lastFiredAt?: number;
  lastFiredReason?: string;
}

export interface VaultWatchDeps {
  storage: StorageSource;
  now(): number;
  random(): number;
  vaultValue(key: string): string | undefined;
  subscribeVault(listener: () => void): () => void;
  notify(input: NotifyInput): void;
  /** True when queued, false when the action's source is gone. */
  dispatch(action: WatchAction): Promise<boolean>;
}

/** A stored watch read by type: a wrong-typed optional member is left out, the rest take defaults. */
function readWatch(value: unknown): VaultWatch | null {
  if (!isPlainObject(value)) return null;
  const { id, key, mode, enabled } = value;
  if (typeof id !== "string" || typeof key !== "string" || typeof mode !== "string") return null;
  if (typeof enabled !== "boolean") return null;
  const watch: VaultWatch = {
    id,
    key,
    mode,
    enabled,
    createdAt: numberOr(value.createdAt, 0),
    lastValue: textOr(value.lastValue, null),
  };
  put(watch, "expected", textOr(value.expected, undefined));
  put(watch, "action", readWatchAction(value.action));
  put(watch, "lastFiredAt", numberOr(value.lastFiredAt, undefined));
  put(watch, "lastFiredReason", textOr(value.lastFiredReason, undefined));
  return watch;
}

export class VaultWatchService {
  private watches: VaultWatch[] | null = null;
  private unsubscribe: (() => void) | null = null;
  private readonly listeners = new ListenerSet<VaultWatch[]>();
  /** Sweeps run one after another, so a burst of vault changes never fires a watch twice. */
  private sweeps: Promise<unknown> = Promise.resolve();

  private readonly stored: StoredUserList<VaultWatch>;

  constructor(private readonly deps: VaultWatchDeps) {
    this.stored = new StoredUserList(deps.storage, VAULT_WATCH_STORAGE_KEY, readWatch);
  }

  /** Follows the vault and sweeps once; a second call does nothing. */
  init(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = this.deps.subscribeVault(() => void this.sweep());
    void this.sweep();
  }

  dispose(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  subscribe = (listener: (watches: VaultWatch[]) => void): (() => void) => this.listeners.subscribe(listener);

  list(): VaultWatch[] {
    return structuredClone(this.all());
  }

  add(input: {
    key: string;
    mode: WatchMode | string;
    expected?: string;
    action?: WatchAction;
  }): VaultWatch | undefined {
    const key = input.key.trim();
    if (!key || this.all().length >= VAULT_WATCH_LIMIT) return undefined;
    const now = this.deps.now();
    const current = this.deps.vaultValue(key);
    const watch: VaultWatch = {
      id: timedId("vwatch_", { now: () => now, random: this.deps.random }),
      key,
      mode: input.mode,
      ...(input.expected?.trim() ? { expected: input.expected } : {}),
      ...(input.action?.refId ? { action: { ...input.action } } : {}),
      enabled: true,
      createdAt: now,
      lastValue: current === undefined ? null : current.slice(0, WATCH_VALUE_CHARS),
    };
    this.commit([watch, ...this.all()]);
    return structuredClone(watch);
  }

  remove(id: string): void {
    const kept = this.all().filter((w) => w.id !== id);
    if (kept.length !== this.all().length) this.commit(kept);
  }

  setEnabled(id: string, enabled: boolean): void {
    this.commit(this.all().map((w) => (w.id === id ? { ...w, enabled } : w)));
  }

  /** Compares every enabled watch with its key's value now; answers how many fired. */
  sweep(): Promise<number> {
    const run = this.sweeps.then(() => this.sweepOnce());
    this.sweeps = run.catch(() => undefined);
    return run;
  }

  /**
   * Writes back only the fields it changed, onto the list as it is at the end: an add, remove or
   * enable made while a fired watch's action was being queued is kept.
   */
  private async sweepOnce(): Promise<number> {
    let fired = 0;
    const changes = new Map<string, Pick<VaultWatch, "lastValue" | "lastFiredAt" | "lastFiredReason">>();
    for (const { id } of [...this.all()]) {
      // Read afresh each time: a watch removed or switched off during an earlier await is passed over.
      const watch = this.all().find((w) => w.id === id);
      if (!watch?.enabled) continue;
      const raw = this.deps.vaultValue(watch.key);
      if (raw === undefined || !raw.trim()) continue;
      const value = raw.slice(0, WATCH_VALUE_CHARS);
      if (value === watch.lastValue) continue;
      const result = evaluateWatch(watch, watch.lastValue, value);
      changes.set(watch.id, { lastValue: value });
      if (!result.fired) continue;
      fired += 1;
      changes.set(watch.id, { lastValue: value, lastFiredAt: this.deps.now(), lastFiredReason: result.reason });
      const name = `{{vault.${watch.key}}}`;
      this.deps.notify({
        kind: "watch_action",
        severity: "info",
        title: `Data watch: ${name}`,
        body: `${result.reason}. ${shortWatchValue(result.prev)} → ${shortWatchValue(result.next)}`,
      });
      const action = watch.action;
      if (!action?.refId) continue;
      const queued = await this.deps.dispatch(action).catch(() => true);
      if (!queued)
        this.deps.notify({
          kind: "watch_action",
          severity: "warn",
          title: `Data watch action source missing: ${action.label}`,
          body: `${name} fired but the ${action.kind.replace(/_/g, " ")} is gone.`,
        });
    }
    if (changes.size > 0) this.commit(this.all().map((w) => (changes.has(w.id) ? { ...w, ...changes.get(w.id) } : w)));
    return fired;
  }

  private all(): VaultWatch[] {
    if (this.watches === null) this.watches = this.stored.read().slice(0, VAULT_WATCH_LIMIT);
    return this.watches;
  }

  private commit(watches: VaultWatch[]): void {
    this.watches = watches;
    this.stored.write(watches);
    this.listeners.notify(this.list());
  }
}
