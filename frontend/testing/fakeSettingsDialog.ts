// The settings dialog's services built from fakes: an in-memory settings service, a runtime status
// store over a scripted fetch, onboarding and update checker over memory storage. Each test
// overrides what it looks at.

import { vi } from "vitest";
import { registerBuiltInSections } from "../frame/settingsDialog/builtInSections";
import type { SettingsDialogServices } from "../frame/settingsDialog/dialogServices";
import { SettingsSections } from "../frame/settingsDialog/settingsTabs";
import { SystemLogService } from "../log/systemLogService";
import { RuntimeStatusStore } from "../models/runtime/statusStore";
import { OnboardingService } from "../onboarding/onboardingService";
import { SettingsService } from "../settings/settingsService";
import { UpdateCheckerService } from "../updates/updateCheckerService";
import { MemoryStorage } from "./fakeNative";

export const FAKE_NOW = Date.parse("2026-06-01T10:00:00Z");

export interface FakeDialog {
  services: SettingsDialogServices;
  sections: SettingsSections;
  settings: SettingsService;
  onboarding: OnboardingService;
  updates: UpdateCheckerService;
  runtimeStatus: RuntimeStatusStore;
  storage: MemoryStorage;
  log: ReturnType<typeof vi.fn>;
}

/** Answers every runtime probe as offline unless a test passes its own fetch. */
const offline = async () => {
  throw new TypeError("Failed to fetch");
};

/** The settings service as a page without the shell has it: keys in the page's memory, records in `storage`. */
export function pageSettingsService(storage: MemoryStorage): SettingsService {
  return new SettingsService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    vault: { getAll: () => Promise.reject(new Error("no shell")), set: vi.fn(), delete: vi.fn() },
    storage: () => storage,
  });
}

export function fakeDialog(
  overrides: Partial<SettingsDialogServices> = {},
  options: { fetch?: (url: string, init?: RequestInit) => Promise<Response>; storage?: MemoryStorage } = {},
): FakeDialog {
  const storage = options.storage ?? new MemoryStorage();
  const settings = pageSettingsService(storage);
  const runtimeStatus = new RuntimeStatusStore({ now: () => FAKE_NOW, fetchImpl: options.fetch ?? offline });
  const onboarding = new OnboardingService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    storage: () => storage,
    now: () => FAKE_NOW,
  });
  const log = vi.fn();
  const updates = new UpdateCheckerService({
    storage: () => storage,
    now: () => FAKE_NOW,
    isShell: () => true,
    makerOrigin: () => "http://127.0.0.1:4000/",
    currentVersion: async () => "0.8.8",
    head: async () => ({ status: 404, headers: {} }),
    getJson: async () => ({ ok: false, json: null }),
    notify: vi.fn(),
    log,
    updater: { check: async () => null, downloadAndInstall: async () => undefined },
    restart: async () => undefined,
    openUrl: vi.fn(),
  });
  const systemLog = new SystemLogService({
    storage: () => storage,
    timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (h) => clearTimeout(h as never) },
    now: () => FAKE_NOW,
    secrets: () => [],
    isShell: () => false,
    captureTarget: () => undefined,
  });
  const sections = new SettingsSections();
  registerBuiltInSections(sections);
  const services: SettingsDialogServices = {
    settings,
    runtimeStatus,
    verifyKey: vi.fn(async () => true),
    checkSecret: vi.fn(async () => ({ ok: true as const, reason: "accepted" as const })),
    autoDetect: vi.fn(async () => null),
    discoverCompat: vi.fn(async () => ({ ok: true, reason: "ok" as const, models: [], latencyMs: 3 })),
    fetchConnectDocument: vi.fn(async () => ({ status: "unsupported" as const })),
    quickConnect: {
      clipboard: () => undefined,
      decodeImage: vi.fn(async () => null),
      decodeVideo: vi.fn(async () => null),
      getCamera: vi.fn(async () => Promise.reject(Object.assign(new Error("x"), { name: "NotFoundError" }))),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (h) => clearInterval(h as never),
    },
    onboarding,
    updates,
    verdicts: { list: () => [], subscribe: () => () => undefined },
    systemLog,
    log,
    openExternal: vi.fn(),
    hasWebGpu: () => false,
    localModelUnavailable: () => null,
    isShell: () => true,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as never),
    ...overrides,
  };
  return { services, sections, settings, onboarding, updates, runtimeStatus, storage, log };
}
