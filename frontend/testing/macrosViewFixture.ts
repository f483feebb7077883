// The Macros view's services for view tests: the real library and recorder over memory storage and
// fake desktop, world model and capture; the engine, replay, queue and schedule record their calls.

import { fakeDownloads } from "./fakeDownloads";
import { vi } from "vitest";
import { ListenerSet } from "../common/listenerSet";
import type { StoreHandle } from "../shell/native";
import { MemoryStorage } from "./fakeNative";
import { fakeEngine } from "./fakeWorkflowEngine";
import type { WorldAnchor } from "../worldModel/desktopWorldModelService";
import type { MacroOsCapture } from "../macros/macroOsCapture";
import { MacroRecorderService } from "../macros/macroRecorderService";
import type { MacroRecording } from "../macros/macroRecording";
import { MacroStorageService } from "../macros/macroStorageService";
import { readImportFileHere } from "../macros/macroImportRead";
import type { MacroReplayResult, MacrosViewServices, MacrosViewSession } from "../macros/views/macrosViewServices";

export function session(id: string, title = "Untitled - Editor", process = "editor.exe"): MacrosViewSession {
  return { id: `s_${id}`, target_window_id: id, target_title: title, target_process: process };
}

function memoryStore(): StoreHandle {
  const values = new Map<string, unknown>();
  return {
    path: "macros.json",
    get: async <T>(key: string) => values.get(key) as T | undefined,
    set: async (key: string, value: unknown) => void values.set(key, structuredClone(value)),
    has: async (key: string) => values.has(key),
    delete: async (key: string) => values.delete(key),
    keys: async () => [...values.keys()],
    save: async () => undefined,
  } as unknown as StoreHandle;
}

export interface FixtureOptions {
  sessions?: MacrosViewSession[];
  recordings?: MacroRecording[];
  shell?: boolean;
  now?: number;
  /** A capture start that fails. */
  captureFails?: boolean;
  replayResult?: MacroReplayResult;
}

export function macrosViewFixture(options: FixtureOptions = {}) {
  let now = options.now ?? 1_700_000_000_000;
  const clock = { now: () => now };
  let sessions = options.sessions ?? [];
  const sessionListeners = new ListenerSet();
  const storage = new MemoryStorage();
  const media = { loadThumbnailDataUrl: vi.fn(async () => null), deleteMediaForRecording: vi.fn() };
  const shell = options.shell ?? false;
  const library = new MacroStorageService({
    storage: () => storage,
    isShell: () => shell,
    openStore: async () => memoryStore(),
    media,
    clock,
  });
  for (const recording of options.recordings ?? []) library.upsertRecording(recording);

  const captureFailures = new ListenerSet();
  const capture = {
    start: vi.fn(async (_ids: readonly string[]) => {
      if (options.captureFails) throw new Error("hooks refused");
    }),
    stop: vi.fn(async () => undefined),
  };
  const osCapture: MacroOsCapture = {
    startMacroOsCapture: (ids) =>
      capture.start(ids).catch((error: unknown) => {
        captureFailures.notify();
        throw error;
      }),
    stopMacroOsCapture: () => capture.stop(),
  };
  const lowAnchor = (): WorldAnchor => ({ confidence: "low" });
  const world = {
    getAnchorForNativeWindowId: vi.fn(lowAnchor),
    getAnchorForFingerprint: vi.fn(lowAnchor),
    rankResolutionMethods: () => ({ order: [] as string[] }),
    recordLocationElements: vi.fn(),
  };
  const desktop = {
    getAllSessionsSync: () => sessions,
    getHostSessionsSync: () => sessions,
    subscribe: (listener: () => void) => sessionListeners.subscribe(listener),
    refreshNativeWindows: vi.fn(async () => ({ ok: true, count: sessions.length })),
    getNativeWindowsSnapshot: () =>
      sessions.map((s) => ({
        id: s.target_window_id,
        title: s.target_title,
        process_name: s.target_process,
        bounds: { x: 0, y: 0, width: 800, height: 600 },
      })),
    probeElementState: vi.fn(async () => ({ found: true })),
    setMacroRecordingActive: vi.fn(),
  };
  const recorder = new MacroRecorderService({
    desktop,
    world,
    media: { captureStepThumbnail: async () => null },
    osCapture,
    clock,
    newId: () => "rec_new",
  });
  const fake = fakeEngine();
  const replay = {
    startReplay: vi.fn(async () => options.replayResult ?? { trace: null, verdicts: [], heal: null, message: null }),
    applyHealsToRecording: vi.fn((recording: MacroRecording) => ({ ...recording, schemaVersion: 6 })),
  };
  const queue = { enqueueMacro: vi.fn(), enqueuePlan: vi.fn() };
  const lastRun = { getLastCompletedRun: vi.fn((): { trace: { planId: string } } | null => null) };
  const services: MacrosViewServices = {
    storage: library,
    readImport: readImportFileHere,
    recorder,
    media,
    osCapture: {
      available: () => shell,
      stopMacroOsCapture: () => osCapture.stopMacroOsCapture(),
      subscribeFailures: captureFailures.subscribe,
    },
    desktop,
    world,
    adaptiveResolution: () => false,
    isShell: () => shell,
    engine: fake.engine,
    now: clock.now,
    saveFile: fakeDownloads().save,
    runReportJson: () => '{"schema":"corvanthe-halyx-run-report-v1"}',
    lastRun,
    replay,
    queue,
    scheduleMacro: vi.fn(),
    openSkills: vi.fn(),
  };
  return {
    services,
    library,
    recorder,
    desktop,
    capture,
    engine: fake,
    replay,
    queue,
    lastRun,
    media,
    setNow: (next: number) => {
      now = next;
    },
    setSessions: (next: MacrosViewSession[]) => {
      sessions = next;
      sessionListeners.notify();
    },
  };
}
