// The user's guidance preferences and which onboarding steps were seen, completed or dismissed.
// In the desktop shell they live in the store file "onboarding.json"; in a plain browser in local
// storage, under the same key.

import type { StoreHandle, StoreLoadOptions } from "../shell/native";
import { ListenerSet } from "../common/listenerSet";

export const ONBOARDING_STORE_FILE = "onboarding.json";
export const ONBOARDING_KEY = "corvanthe_halyx_onboarding_v1";

export type GuidanceDensity = "minimal" | "standard" | "verbose";
export type StepStatus = "seen" | "completed" | "dismissed";

export interface StepProgress {
  status: StepStatus;
  at: string;
}

export interface OnboardingPrefs {
  enabled: boolean;
  density: GuidanceDensity;
  showFounderNote: boolean;
  steps: Record<string, StepProgress>;
  welcomeSeen: boolean;
  lastReplayAt?: string;
}

export const DEFAULT_ONBOARDING_PREFS: OnboardingPrefs = {
  enabled: true,
  density: "standard",
  showFounderNote: true,
  steps: {},
  welcomeSeen: false,
};

export interface OnboardingDeps {
  isShell: () => boolean;
  openStore: (path: string, options: StoreLoadOptions) => Promise<StoreHandle>;
  storage: () => Storage | undefined;
  now: () => number;
}

const STATUSES: StepStatus[] = ["seen", "completed", "dismissed"];

/** Every field falls back to its default on its own when missing or of the wrong type. */
export function normalizeOnboardingPrefs(value: unknown): OnboardingPrefs {
  const source =
    value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const prefs = structuredClone(DEFAULT_ONBOARDING_PREFS);
  if (typeof source.enabled === "boolean") prefs.enabled = source.enabled;
  if (source.density === "minimal" || source.density === "standard" || source.density === "verbose")
    prefs.density = source.density;
  if (typeof source.showFounderNote === "boolean") prefs.showFounderNote = source.showFounderNote;
  prefs.welcomeSeen = source.welcomeSeen === true;
  if (typeof source.lastReplayAt === "string") prefs.lastReplayAt = source.lastReplayAt;
  const steps = source.steps;
  if (steps !== null && typeof steps === "object" && !Array.isArray(steps)) {
    for (const [id, entry] of Object.entries(steps as Record<string, unknown>)) {
      const record = entry as Partial<StepProgress> | null;
      if (record && STATUSES.includes(record.status as StepStatus))
        prefs.steps[id] = { status: record.status as StepStatus, at: typeof record.at === "string" ? record.at : "" };
    }
  }
  return prefs;
}

function clone(prefs: OnboardingPrefs): OnboardingPrefs {
  return structuredClone(prefs);
}

export class OnboardingService {
  private prefs = clone(DEFAULT_ONBOARDING_PREFS);
  private loading: Promise<void> | null = null;
  private store: StoreHandle | null = null;
  private readonly listeners = new ListenerSet<OnboardingPrefs>();

  constructor(private readonly deps: OnboardingDeps) {}

  ensureLoaded(): Promise<void> {
    this.loading ??= this.load();
    return this.loading;
  }

  getPrefs(): OnboardingPrefs {
    return clone(this.prefs);
  }

  subscribe = (listener: (prefs: OnboardingPrefs) => void): (() => void) =>
    this.listeners.subscribeWithCurrent(listener, this.getPrefs());

  isStepActive(id: string): boolean {
    return !this.prefs.steps[id];
  }

  markSeen(id: string): Promise<void> {
    if (this.prefs.steps[id]) return Promise.resolve();
    return this.setStep(id, "seen");
  }

  markCompleted(id: string): Promise<void> {
    return this.setStep(id, "completed");
  }

  dismiss(id: string): Promise<void> {
    return this.setStep(id, "dismissed");
  }

  setWelcomeSeen(): Promise<void> {
    return this.change({ ...this.prefs, welcomeSeen: true });
  }

  /** `steps` never changes through here: step progress has its own calls. */
  updatePrefs(patch: Partial<Omit<OnboardingPrefs, "steps">>): Promise<void> {
    const { steps: _ignored, ...rest } = patch as Partial<OnboardingPrefs>;
    return this.change(normalizeOnboardingPrefs({ ...this.prefs, ...rest, steps: this.prefs.steps }));
  }

  replay(): Promise<void> {
    return this.change({ ...this.prefs, steps: {}, welcomeSeen: false, lastReplayAt: this.isoNow() });
  }

  /** Completed steps stay; seen and dismissed ones become active again. */
  resetDismissed(): Promise<void> {
    const steps: Record<string, StepProgress> = {};
    for (const [id, entry] of Object.entries(this.prefs.steps)) if (entry.status === "completed") steps[id] = entry;
    return this.change({ ...this.prefs, steps });
  }

  // ---------------------------------------------------------------------------------------------

  private isoNow(): string {
    return new Date(this.deps.now()).toISOString();
  }

  private setStep(id: string, status: StepStatus): Promise<void> {
    return this.change({ ...this.prefs, steps: { ...this.prefs.steps, [id]: { status, at: this.isoNow() } } });
  }

  private async change(next: OnboardingPrefs): Promise<void> {
    this.prefs = next;
    try {
      await this.save();
    } catch {
      // Guidance stays as changed for this session; the next save tries again.
    }
    this.listeners.notify(this.getPrefs());
  }

  private async load(): Promise<void> {
    let stored: unknown;
    try {
      if (this.deps.isShell()) {
        this.store = await this.deps.openStore(ONBOARDING_STORE_FILE, {
          defaults: { [ONBOARDING_KEY]: clone(DEFAULT_ONBOARDING_PREFS) },
        });
        stored = await this.store.get(ONBOARDING_KEY);
      } else {
        const text = this.deps.storage()?.getItem(ONBOARDING_KEY);
        stored = text ? JSON.parse(text) : undefined;
      }
    } catch {
      stored = undefined;
    }
    this.prefs = normalizeOnboardingPrefs(stored);
    this.listeners.notify(this.getPrefs());
  }

  private async save(): Promise<void> {
    if (this.store) {
      await this.store.set(ONBOARDING_KEY, this.prefs);
      await this.store.save();
      return;
    }
    if (this.deps.isShell()) return; // the store did not open: this session only
    try {
      this.deps.storage()?.setItem(ONBOARDING_KEY, JSON.stringify(this.prefs));
    } catch {
      // full or blocked storage
    }
  }
}
