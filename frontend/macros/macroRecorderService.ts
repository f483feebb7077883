// The macro recorder: turns what happens in the recorded windows (the user's own input from the
// native capture, and every action the desktop service runs there) into the steps of a recording.
// One recording at a time, held by the owner that started it; only that owner stops it.

import type { Clock } from "../common/clock";
import { ListenerSet } from "../common/listenerSet";
import { MACRO_ELEMENT_ANCHOR_KEY } from "../desktop/nativeActions";
import type { Params } from "../desktop/actionParams";
import type { PauseKind } from "../plan/run";
import type { MacroMedia } from "./macroMedia";
import type { MacroInputEvent, MacroOsCapture } from "./macroOsCapture";
import {
  DEFAULT_MACRO_DELAY_MS,
  type MacroAction,
  type MacroElementAnchor,
  type MacroRecording,
  type RecordedStep,
  type MacroStepOrigin,
  type MacroStepParams,
  SECRET_REF_PREFIX,
  UNTITLED_RECORDING,
  clampDelayMs,
  readElementAnchor,
  recordedSchemaVersion,
  sameElement,
  sourceOfSteps,
} from "./macroRecording";
import { type RecorderDesktop, type RecorderWorld, recordingWindowEntries } from "./macroRecordingWindows";
import {
  type WindowBounds,
  recordedKindOf,
  screenFractions,
  shapeAutomationParams,
  summarizeRecordedStep,
} from "./macroStepParams";

export type RecorderState = "idle" | "recording" | "stopped";

export const DOUBLE_CLICK_MS = 500;
export const DOUBLE_CLICK_PIXELS = 4;
/** How far back a new element anchor looks for the click it followed. */
const POST_ANCHOR_LOOKBACK = 4;

export interface MacroRecorderDeps {
  desktop: RecorderDesktop;
  world: RecorderWorld;
  media: Pick<MacroMedia, "captureStepThumbnail">;
  osCapture: MacroOsCapture;
  clock: Clock;
  /** The engine's current pause; while it is a credential takeover no input is recorded. */
  enginePause?: () => PauseKind | undefined;
  newId?: () => string;
}

export interface RecorderStats {
  total: number;
  perWindow: Record<string, number>;
  lastStep: {
    seq: number;
    action: MacroAction;
    recordedWindowId: string;
    tOffsetMs: number;
    stepOrigin: MacroStepOrigin;
    summary: string;
  } | null;
}

interface LastOsClick {
  at: number;
  seq: number;
  windowId: string;
  button: "left" | "right" | "middle";
  screenX: number;
  screenY: number;
}

export class MacroRecorderService {
  private currentState: RecorderState = "idle";
  private isPaused = false;
  private delayMs = DEFAULT_MACRO_DELAY_MS;
  private currentOwner: string | null = null;
  private scope: string[] = [];
  private buffer: RecordedStep[] = [];
  private startedAt = 0;
  private seq = 0;
  private perWindow = new Map<string, number>();
  private recordingId = "";
  private secretCount = 0;
  private lastOsClick: LastOsClick | null = null;
  private readonly listeners = new ListenerSet();
  /** Capture starts and stops run one after another, so a quick stop never leaves it running. */
  private captureQueue: Promise<void> = Promise.resolve();
  private readonly newId: () => string;

  constructor(private readonly deps: MacroRecorderDeps) {
    this.newId = deps.newId ?? (() => globalThis.crypto.randomUUID());
  }

  get state(): RecorderState {
    return this.currentState;
  }

  get paused(): boolean {
    return this.isPaused;
  }

  get defaultDelayMs(): number {
    return this.delayMs;
  }

  /** Who holds the recording; null unless recording. */
  get owner(): string | null {
    return this.currentState === "recording" ? this.currentOwner : null;
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  getScopeWindowIds(): string[] {
    return [...this.scope];
  }

  getStats(): RecorderStats {
    const last = this.buffer[this.buffer.length - 1];
    return {
      total: this.buffer.length,
      perWindow: Object.fromEntries(this.perWindow),
      lastStep: last
        ? {
            seq: last.seq,
            action: last.action,
            recordedWindowId: last.recordedWindowId,
            tOffsetMs: last.tOffsetMs,
            stepOrigin: last.stepOrigin,
            summary: summarizeRecordedStep(last),
          }
        : null,
    };
  }

  setDefaultDelayMs(value: number): void {
    if (typeof value !== "number" || !Number.isFinite(value) || value < 0) return;
    this.delayMs = clampDelayMs(value);
    this.listeners.notify();
  }

  setPaused(paused: boolean): void {
    if (this.currentState !== "recording" || this.isPaused === paused) return;
    this.isPaused = paused;
    this.announceActivity();
  }

  /** False while a recording runs: the owner that holds it keeps it. */
  startRecording(windowIds: readonly string[], owner: string): boolean {
    if (this.currentState === "recording") return false;
    this.scope = [...new Set(windowIds.filter((id) => typeof id === "string" && id !== ""))];
    this.buffer = [];
    this.seq = 0;
    this.perWindow = new Map(this.scope.map((id) => [id, 0]));
    this.startedAt = this.deps.clock.now();
    this.recordingId = this.newId();
    this.secretCount = 0;
    this.lastOsClick = null;
    this.isPaused = false;
    this.currentOwner = owner;
    this.currentState = "recording";
    const scope = [...this.scope];
    this.queueCapture(() => this.deps.osCapture.startMacroOsCapture(scope));
    this.announceActivity();
    return true;
  }

  /** The finished record, or null when nothing is recording or another owner holds it. */
  stopRecording(displayName: string, owner: string): MacroRecording | null {
    if (this.currentState !== "recording" || owner !== this.currentOwner) return null;
    const steps = structuredClone(this.buffer);
    const ids = [...new Set([...this.scope, ...steps.map((step) => step.recordedWindowId)])];
    const windows = recordingWindowEntries(ids, this.deps.desktop, this.deps.world);
    const name = typeof displayName === "string" ? displayName.trim() : "";
    const recording: MacroRecording = {
      schemaVersion: recordedSchemaVersion(steps),
      recordingId: this.recordingId,
      displayName: name || UNTITLED_RECORDING,
      createdAt: this.deps.clock.now(),
      defaultDelayMs: this.delayMs,
      windows,
      steps,
      source: sourceOfSteps(steps),
    };
    this.teachWorld(recording);
    this.currentState = "stopped";
    this.isPaused = false;
    this.currentOwner = null;
    this.queueCapture(() => this.deps.osCapture.stopMacroOsCapture());
    this.announceActivity();
    return recording;
  }

  /** An action the desktop service ran; the window id may be "" for a wait or navigate. */
  recordEvent(action: string, windowId: string, params: Params, bounds: WindowBounds | undefined): void {
    if (!this.accepting()) return;
    const kind = recordedKindOf(String(action ?? ""));
    if (kind === null) return;
    const target = this.targetWindow(kind, windowId);
    if (target === null) return;
    const source: Params = params && typeof params === "object" ? params : {};
    const shaped = shapeAutomationParams(kind, source, target, bounds);
    if (shaped === null) return;
    if (shaped.kind === "type" && shaped.params.masked === true) {
      const given = source.secretRef;
      shaped.params.secretRef = typeof given === "string" && given !== "" ? given : this.nextSecretRef();
      if (typeof given === "string" && given !== "") this.secretCount += 1;
    }
    const anchor = shaped.kind === "click" ? readElementAnchor(source[MACRO_ELEMENT_ANCHOR_KEY]) : undefined;
    this.push(shaped.kind, target, shaped.params, "automation", anchor);
  }

  /** The user's own input in a recorded window, from the native capture. */
  recordOsEvent(event: MacroInputEvent): void {
    if (!this.accepting() || !event || typeof event !== "object") return;
    const windowId = `native_${event.hwnd}`;
    if (!this.perWindow.has(windowId)) return;
    switch (event.kind) {
      case "click":
        return this.recordOsClick(event, windowId);
      case "scroll": {
        const delta = typeof event.delta === "number" && Number.isFinite(event.delta) ? event.delta : 0;
        if (delta === 0) return;
        this.push("scroll", windowId, { type: "scroll", windowId, relX: 0.5, relY: 0.5, delta }, "os");
        return;
      }
      case "type":
        if (event.masked === true) {
          const params = { type: "type", windowId, text: "", masked: true, secretRef: this.nextSecretRef() };
          this.push("type", windowId, params, "os");
        } else if (typeof event.text === "string" && event.text !== "") {
          this.push("type", windowId, { type: "type", windowId, text: event.text }, "os");
        }
        return;
      case "keys":
        if (Array.isArray(event.keys) && event.keys.length > 0)
          this.push("keys", windowId, { type: "keys", windowId, keys: event.keys.map(String) }, "os");
        return;
    }
  }

  private recordOsClick(event: MacroInputEvent, windowId: string): void {
    const { screenX, screenY } = event;
    if (typeof screenX !== "number" || typeof screenY !== "number") return;
    const bounds = this.deps.desktop.getNativeWindowsSnapshot().find((window) => window.id === windowId)?.bounds;
    const at = screenFractions(screenX, screenY, bounds);
    if (at === null) return;
    const raw = typeof event.button === "string" ? event.button.toLowerCase() : "";
    const button = raw === "right" || raw === "middle" ? raw : "left";
    const now = this.deps.clock.now();
    const last = this.lastOsClick;
    const lastStep = this.buffer[this.buffer.length - 1];
    if (
      last &&
      lastStep &&
      last.seq === lastStep.seq &&
      now - last.at < DOUBLE_CLICK_MS &&
      last.windowId === windowId &&
      last.button === button &&
      Math.abs(last.screenX - screenX) <= DOUBLE_CLICK_PIXELS &&
      Math.abs(last.screenY - screenY) <= DOUBLE_CLICK_PIXELS
    ) {
      lastStep.params.clickCount = (lastStep.params.clickCount ?? 1) + 1;
      last.at = now;
      this.listeners.notify();
      return;
    }
    const params: MacroStepParams = { type: "click", windowId, relX: at.relX, relY: at.relY, button };
    const seq = this.push("click", windowId, params, "os", readElementAnchor(event.element));
    this.lastOsClick = { at: now, seq, windowId, button, screenX, screenY };
  }

  private accepting(): boolean {
    return this.currentState === "recording" && !this.isPaused && this.deps.enginePause?.() !== "credential_takeover";
  }

  /** The recorded window: in scope, or for a windowless wait or navigate the only scope window. */
  private targetWindow(kind: MacroAction, windowId: string): string | null {
    if (typeof windowId === "string" && windowId !== "") return this.perWindow.has(windowId) ? windowId : null;
    if ((kind === "wait" || kind === "navigate") && this.scope.length === 1) return this.scope[0];
    return null;
  }

  /** The next free "secret_{n}"; a reference an automation step brought is never handed out again. */
  private nextSecretRef(): string {
    const used = new Set(this.buffer.map((step) => step.params.secretRef));
    let ref: string;
    do {
      this.secretCount += 1;
      ref = `${SECRET_REF_PREFIX}${this.secretCount}`;
    } while (used.has(ref));
    return ref;
  }

  private push(
    action: MacroAction,
    windowId: string,
    params: MacroStepParams,
    origin: MacroStepOrigin,
    anchor?: MacroElementAnchor,
  ): number {
    if (anchor) this.linkPostAnchor(windowId, anchor);
    this.seq += 1;
    const step: RecordedStep = {
      seq: this.seq,
      tOffsetMs: this.deps.clock.now() - this.startedAt,
      action,
      recordedWindowId: windowId,
      params,
      stepOrigin: origin,
    };
    if (anchor) step.elementAnchor = anchor;
    this.buffer.push(step);
    this.perWindow.set(windowId, (this.perWindow.get(windowId) ?? 0) + 1);
    this.requestThumbnail(step);
    this.listeners.notify();
    return step.seq;
  }

  /** The click before, in the same window, learns which element was used next. */
  private linkPostAnchor(windowId: string, anchor: MacroElementAnchor): void {
    const recent = this.buffer.slice(-POST_ANCHOR_LOOKBACK).reverse();
    const previous = recent.find(
      (step) =>
        step.action === "click" &&
        step.recordedWindowId === windowId &&
        step.elementAnchor !== undefined &&
        step.postElementAnchor === undefined,
    );
    if (previous?.elementAnchor && !sameElement(previous.elementAnchor, anchor)) previous.postElementAnchor = anchor;
  }

  private requestThumbnail(step: RecordedStep): void {
    const recordingId = this.recordingId;
    void Promise.resolve()
      .then(() => this.deps.media.captureStepThumbnail(recordingId, step.seq, step.recordedWindowId))
      .then((ref) => {
        if (!ref || this.recordingId !== recordingId) return;
        step.thumbnailRef = ref;
        this.listeners.notify();
      })
      .catch(() => undefined);
  }

  private teachWorld(recording: MacroRecording): void {
    const locationOf = new Map(recording.windows.map((window) => [window.recordedId, window.anchor?.locationId]));
    const perLocation = new Map<string, MacroElementAnchor[]>();
    for (const step of recording.steps) {
      const locationId = locationOf.get(step.recordedWindowId ?? "");
      if (!step.elementAnchor || !locationId) continue;
      perLocation.set(locationId, [...(perLocation.get(locationId) ?? []), step.elementAnchor]);
    }
    for (const [locationId, anchors] of perLocation) {
      const elements = anchors.map(({ automationId, name, controlType, frameworkId }) => ({
        automationId,
        name,
        controlType,
        frameworkId,
      }));
      try {
        this.deps.world.recordLocationElements(locationId, elements);
      } catch {
        // Teaching the world model never costs the recording.
      }
    }
  }

  private queueCapture(operation: () => Promise<void>): void {
    this.captureQueue = this.captureQueue.then(operation).catch(() => undefined);
  }

  /** Tells the desktop service whether to capture the element under each click it runs. */
  private announceActivity(): void {
    this.deps.desktop.setMacroRecordingActive(this.currentState === "recording" && !this.isPaused);
    this.listeners.notify();
  }
}
