// Fakes for the tour service: a scripted recognizer, a foreground that tests move, a recorder
// holding steps, and spies for saving, description and import.

import { vi } from "vitest";
import { browserTimers } from "../../common/clock";
import type { MacroRecording, MacroStep } from "../../macros/macroRecording";
import type { ImportReceipt } from "../import/importTypes";
import { TailorTourService } from "./tailorTourService";
import type { TourDependencies, TourSetup, TourSpeechHandlers, TourWindow } from "./tourTypes";

export const EDITOR: TourWindow = { hwnd: 101, title: "Untitled - Editor", processName: "editor.exe" };
export const MAIL: TourWindow = { hwnd: 202, title: "Inbox - Mail", processName: "mail.exe" };
export const OWN: TourWindow = { hwnd: 303, title: "Corvanthe Halyx", processName: "corvanthe-halyx.exe" };

/** A recognizer the test speaks through: each start and stop is counted, ends are the test's. */
export class ScriptedRecognizer {
  supported = true;
  starts = 0;
  stops = 0;
  handlers: TourSpeechHandlers | null = null;
  /** Said as the recognizer stops, as a real one delivers its last phrase. */
  lastWords = "";

  readonly speech = {
    supported: () => this.supported,
    create: (handlers: TourSpeechHandlers) => {
      this.handlers = handlers;
      return {
        start: () => void this.starts++,
        stop: () => {
          this.stops++;
          if (this.lastWords) this.handlers?.onFinal(this.lastWords);
          this.lastWords = "";
          this.handlers?.onEnd();
        },
      };
    },
  };

  say(text: string) {
    this.handlers?.onFinal(text);
  }
}

export class FakeRecorder {
  state = "idle";
  paused = false;
  steps: MacroStep[] = [];
  started: { ids: readonly string[]; owner: string }[] = [];
  stoppedAs: string[] = [];

  startRecording(ids: readonly string[], owner: string) {
    if (this.state === "recording") return false;
    this.started.push({ ids, owner });
    this.state = "recording";
    return true;
  }

  stopRecording(displayName: string, owner: string): MacroRecording | null {
    if (this.state !== "recording" || owner !== "tour") return null;
    this.state = "stopped";
    this.stoppedAs.push(displayName);
    return {
      schemaVersion: 2,
      recordingId: "rec_1",
      displayName,
      createdAt: Date.now(),
      defaultDelayMs: 400,
      windows: [
        { recordedId: "native_101", titleSnapshot: EDITOR.title, processSnapshot: "editor.exe", role: "tracked" },
      ],
      steps: this.steps,
      source: "desktop",
    };
  }

  setPaused(paused: boolean) {
    this.paused = paused;
  }

  getStats() {
    return { total: this.steps.length };
  }

  type(text: string, tOffsetMs: number) {
    this.steps.push({
      seq: this.steps.length + 1,
      tOffsetMs,
      action: "type",
      recordedWindowId: "native_101",
      params: { text },
      stepOrigin: "os",
    });
  }
}

export const receipt = (extra: Partial<ImportReceipt> = {}): ImportReceipt => ({
  collectionId: "tours",
  startedAt: 0,
  finishedAt: 0,
  scanned: 1,
  added: 1,
  changed: 0,
  unchanged: 0,
  stale: 0,
  skipped: [],
  charsExtracted: 100,
  maskedSecrets: 0,
  estimatedCalls: 0,
  estimatedTokens: 0,
  cancelled: false,
  processesFound: 2,
  candidatesReady: 1,
  ...extra,
});

export const setupOf = (change: Partial<TourSetup> = {}): TourSetup => ({
  title: "Month-end close",
  shareScreen: false,
  recordWindowIds: [],
  narrate: false,
  describeScreens: false,
  localOnly: false,
  ...change,
});

/** A service over fakes; `front` is the window in front, moved by the test. */
export function tourRig(change: Partial<TourDependencies> = {}) {
  const speech = new ScriptedRecognizer();
  const recorder = new FakeRecorder();
  const rig = { front: null as TourWindow | null };
  const deps: TourDependencies = {
    now: () => Date.now(),
    timers: browserTimers,
    speech: speech.speech,
    foreground: vi.fn(async () => rig.front),
    captureWindow: vi.fn(async (hwnd: number) => `png-${hwnd}-${Date.now()}`),
    shareScreen: vi.fn(async () => {
      throw new Error("Invalid constraint");
    }),
    recorder,
    saveRecording: vi.fn(),
    dropRecording: vi.fn(),
    describeScreen: vi.fn(async () => " A ledger with open invoices. "),
    visionModelIsLocal: () => false,
    cloudAllowed: () => true,
    importTourDocument: vi.fn(async () => receipt()),
    ...change,
  };
  const service = new TailorTourService(deps);
  return { service, deps, speech, recorder, rig };
}
