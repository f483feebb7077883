import { describe, expect, it, vi } from "vitest";
import type { StoreHandle } from "../shell/native";
import {
  ONBOARDING_KEY,
  ONBOARDING_STORE_FILE,
  OnboardingService,
  normalizeOnboardingPrefs,
} from "./onboardingService";

class MemoryStorage {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}

function fakeStore(initial: Record<string, unknown> = {}) {
  const values = new Map(Object.entries(initial));
  const saves = vi.fn(async () => undefined);
  const store = {
    path: ONBOARDING_STORE_FILE,
    get: async (key: string) => values.get(key),
    set: async (key: string, value: unknown) => void values.set(key, structuredClone(value)),
    has: async (key: string) => values.has(key),
    delete: async (key: string) => values.delete(key),
    keys: async () => [...values.keys()],
    save: saves,
    reload: async () => undefined,
  } as unknown as StoreHandle;
  return { store, values, saves };
}

const NOW = Date.parse("2026-06-01T10:00:00Z");

function inShell(initial?: Record<string, unknown>) {
  const { store, values, saves } = fakeStore(initial);
  const openStore = vi.fn(async () => store);
  const service = new OnboardingService({ isShell: () => true, openStore, storage: () => undefined, now: () => NOW });
  return { service, values, saves, openStore };
}

describe("normalizeOnboardingPrefs", () => {
  it("falls back field by field", () => {
    expect(
      normalizeOnboardingPrefs({
        enabled: "yes",
        density: "verbose",
        showFounderNote: false,
        welcomeSeen: 1,
        steps: { a: { status: "completed", at: "t" }, b: { status: "maybe" }, c: null },
      }),
    ).toEqual({
      enabled: true,
      density: "verbose",
      showFounderNote: false,
      welcomeSeen: false,
      steps: { a: { status: "completed", at: "t" } },
    });
    expect(normalizeOnboardingPrefs("garbage")).toMatchObject({ enabled: true, density: "standard", steps: {} });
  });
});

describe("OnboardingService", () => {
  it("loads once for concurrent callers from the store file", async () => {
    const { service, openStore } = inShell({ [ONBOARDING_KEY]: { welcomeSeen: true, density: "minimal" } });
    await Promise.all([service.ensureLoaded(), service.ensureLoaded(), service.ensureLoaded()]);
    expect(openStore).toHaveBeenCalledOnce();
    expect(openStore).toHaveBeenCalledWith(
      ONBOARDING_STORE_FILE,
      expect.objectContaining({ defaults: expect.any(Object) }),
    );
    expect(service.getPrefs()).toMatchObject({ welcomeSeen: true, density: "minimal", enabled: true });
  });

  it("marks a step seen only while it has no status, and saves each change at once", async () => {
    const { service, values, saves } = inShell();
    await service.ensureLoaded();
    await service.markSeen("define-goal");
    await service.dismiss("define-goal");
    await service.markSeen("define-goal");
    expect(service.getPrefs().steps["define-goal"]).toEqual({ status: "dismissed", at: new Date(NOW).toISOString() });
    expect(saves).toHaveBeenCalledTimes(2);
    expect((values.get(ONBOARDING_KEY) as { steps: object }).steps).toHaveProperty("define-goal");
    expect(service.isStepActive("define-goal")).toBe(false);
  });

  it("resetDismissed keeps only completed steps; replay clears all and the welcome", async () => {
    const { service } = inShell();
    await service.ensureLoaded();
    await service.markCompleted("track-window");
    await service.dismiss("define-goal");
    await service.markSeen("review-plan");
    await service.setWelcomeSeen();
    await service.resetDismissed();
    expect(Object.keys(service.getPrefs().steps)).toEqual(["track-window"]);
    await service.replay();
    expect(service.getPrefs()).toMatchObject({
      steps: {},
      welcomeSeen: false,
      lastReplayAt: new Date(NOW).toISOString(),
    });
  });

  it("updatePrefs never replaces steps; listeners hear at once and after each change", async () => {
    const { service } = inShell();
    await service.ensureLoaded();
    await service.markCompleted("run-mission");
    const heard: boolean[] = [];
    service.subscribe((p) => heard.push(p.enabled));
    await service.updatePrefs({ enabled: false, steps: {} } as never);
    expect(heard).toEqual([true, false]);
    expect(service.getPrefs().steps).toHaveProperty("run-mission");
  });

  it("uses local storage in a plain browser; unreadable storage gives the defaults", async () => {
    const storage = new MemoryStorage();
    storage.setItem(ONBOARDING_KEY, "{not json");
    const service = new OnboardingService({
      isShell: () => false,
      openStore: async () => Promise.reject(new Error("no shell")),
      storage: () => storage as unknown as Storage,
      now: () => NOW,
    });
    await service.ensureLoaded();
    expect(service.getPrefs().welcomeSeen).toBe(false);
    await service.setWelcomeSeen();
    expect(JSON.parse(storage.getItem(ONBOARDING_KEY)!)).toMatchObject({ welcomeSeen: true });
  });
});
