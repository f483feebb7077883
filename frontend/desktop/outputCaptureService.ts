// Turns what a phase left on the screen into named values: page text, copied or clipboard text, a
// vision reading of a frame, an element probe, or, last, a context reading or a model's guess.
// Every result says how it was obtained (its kind and confidence), so a guess is never taken for a
// copied value, and which of its texts is the window's content (`content`), so a label, a verdict or
// a reason is never taken for what the window showed. A Private Workspace capture reads only the workspace's surface, never the host.

import type { Actor } from "./dispatchGate";
import { WithReplaceableDependencies } from "../common/replaceableDependencies";
import type { CaptureContext } from "../plan/run";
import type { PostState } from "../plan/postState";
import type { StepVerdict } from "../plan/verdicts";
import {
  type CaptureElementProbe,
  type OutputCapture,
  type PhaseOutput,
  type PlanElementDescriptor,
  isPlainObject,
} from "../plan/planTypes";
import type { GenerateOptions, LlmTask } from "../models/llmService";
import { parseLlmJson } from "../models/parseLlmJson";
import { errorText } from "../common/errorText";
import {
  OUTPUT_STRUCTURE_SCHEMA,
  type PromptFacts,
  clipboardPrompt,
  hostVisionPrompt,
  inferencePrompt,
  workspacePageTextPrompt,
  workspaceVisionPrompt,
} from "./outputCapturePrompts";

export const CLIPBOARD_CAPTURE_MAX_CHARS = 16000;
const STRUCTURE_TIMEOUT_MS = 180000;
const DETERMINISTIC_METHODS = new Set(["clipboard", "selection_copy", "page_text"]);
const VISION_METHODS = new Set(["screen_read", "structured_extract"]);
export const NO_WORKSPACE_PAGE = "The Private Workspace has no page to capture from.";
export const NO_WORKSPACE_FRAME =
  "No frame could be captured from the Private Workspace page (CDP session unavailable). Not falling back to a host surface.";
export const hostClipboardRefusal = (method: string) =>
  `${method} reads the host clipboard and is not available inside a Private Workspace; use page_text.`;

/** A Private Workspace page the capture may read. */
export interface CaptureSurface {
  pageText(): Promise<{ text: string; url?: string } | null>;
  framePng(): Promise<string | null>;
  /** The native window showing the page, when there is one. */
  nativeWindowId: string | null;
}

/** The surfaces of the Private Workspaces: for a window of the workspace, else its first surface. */
export interface CaptureSurfaceSource {
  surfaceFor(environmentId: string, windowId: string | undefined): Promise<CaptureSurface | null>;
}

export const NO_CAPTURE_SURFACES: CaptureSurfaceSource = { surfaceFor: async () => null };

export interface ElementProbeAnswer {
  found?: unknown;
  enabled?: unknown;
  offscreen?: unknown;
}

export interface OutputCaptureDeps {
  generate(prompt: string, task: LlmTask, options: GenerateOptions): Promise<string>;
  executeAction(action: string, params: Record<string, unknown>, actor: Actor): Promise<{ success: boolean }>;
  readClipboardText(): Promise<string | null>;
  cdpScrapePage(windowId: string): Promise<{ text: string; url: string } | null>;
  /** A window's mirror frame as Base64 PNG; null when it has no mirror stream. */
  mirrorFrame(windowId: string): Promise<string | null>;
  probeElement(windowId: string, locator: PlanElementDescriptor): Promise<ElementProbeAnswer | null>;
  postState(windowId: string): Promise<PostState | null>;
  /** The host sessions' window ids, most recently used native session first where asked. */
  hostSessionWindowIds(): string[];
  bestNativeSessionWindowId(): string | null;
  primaryTrackedWindowId(): string | null;
  surfaces: CaptureSurfaceSource;
  sleep(ms: number): Promise<void>;
}

interface Structured {
  extracted: Record<string, string>;
  rawSummary?: string;
  confidence?: number;
}

const cap = (text: string) => text.slice(0, CLIPBOARD_CAPTURE_MAX_CHARS);

function readStructured(reply: string, label: string): Structured {
  let parsed: unknown;
  try {
    parsed = parseLlmJson(reply, label);
  } catch {
    return { extracted: {} };
  }
  if (!isPlainObject(parsed)) return { extracted: {} };
  const record = parsed;
  const extracted: Record<string, string> = {};
  if (isPlainObject(record.extracted))
    for (const [key, value] of Object.entries(record.extracted))
      if (typeof value === "string" || typeof value === "number" || typeof value === "boolean")
        extracted[key] = cap(String(value));
  const result: Structured = { extracted };
  if (typeof record.rawSummary === "string") result.rawSummary = cap(record.rawSummary);
  if (typeof record.confidence === "number" && Number.isFinite(record.confidence))
    result.confidence = Math.min(1, Math.max(0, record.confidence));
  return result;
}

const hasValues = (values: Record<string, string>) => Object.keys(values).length > 0;

export class OutputCaptureService extends WithReplaceableDependencies<OutputCaptureDeps> {
  /** Reads a phase's or step's output; the keys it may press to copy a window are `actor`'s. */
  async capture(capture: OutputCapture, phaseId: string, context: CaptureContext, actor: Actor): Promise<PhaseOutput> {
    const facts: PromptFacts = {
      phaseLabel: context.phaseLabel,
      goal: context.goal,
      storageKey: capture.storageKey,
      format: capture.format,
      priorOutputs: context.priorOutputs.map((o) => `${o.phaseId}: ${JSON.stringify(o.extractedData)}`).join("\n"),
    };
    if (capture.validationPrompt) facts.validation = capture.validationPrompt;
    const out = (fields: Omit<PhaseOutput, "phaseId">): PhaseOutput => ({ phaseId, ...fields });
    const target = context.executionTarget;
    const surface = target.kind === "environment" ? await this.surfaceOf(target.environmentId, context, capture) : null;

    if (capture.method === "element_state" && capture.elementProbe?.anchor) {
      const found = await this.elementState(capture, context, surface);
      if (found) return out(found);
    }
    if (target.kind === "environment") return out(await this.workspaceCapture(capture, facts, surface));

    if (DETERMINISTIC_METHODS.has(capture.method)) {
      const copied = await this.clipboardCapture(
        capture,
        facts,
        this.phaseWindow(context, capture.elementProbe),
        actor,
      );
      if (copied) return out(copied);
    }
    const windowId = this.hostWindow(context, capture.elementProbe);
    const frame = windowId ? await this.swallow(() => this.deps.mirrorFrame(windowId)) : null;
    if (frame && VISION_METHODS.has(capture.method)) {
      try {
        const reply = await this.structure(hostVisionPrompt(facts), "vision", frame);
        return out(this.visionResult(capture, readStructured(reply, "outputCapture.vision")));
      } catch (error) {
        return out(await this.fallback(capture, facts, errorText(error), context));
      }
    }
    return out(await this.fallback(capture, facts, "No screen capture available", context));
  }

  async verifyStep(capture: OutputCapture, context: CaptureContext): Promise<StepVerdict> {
    if (capture.method !== "element_state")
      return { verdict: "unverifiable", method: capture.method === "screen_read" ? "vision" : "none" };
    const probe = capture.elementProbe;
    if (!probe?.anchor && !probe?.appearedAfter) return { verdict: "unverifiable", method: "none" };
    const surface =
      context.executionTarget.kind === "environment"
        ? await this.surfaceOf(context.executionTarget.environmentId, context, capture)
        : null;
    const windowId = this.probeWindow(context, probe, surface);
    if (!windowId) return { verdict: "unverifiable", method: "element_state" };
    const verified = (ok: boolean): StepVerdict =>
      ok
        ? { verdict: "verified", method: "element_state", confidence: 1 }
        : { verdict: "failed", method: "element_state", confidence: 0.2 };
    if (probe.appearedAfter) {
      const answer = await this.swallow(() => this.deps.probeElement(windowId, probe.appearedAfter!));
      if (!answer) return { verdict: "unverifiable", method: "element_state" };
      return verified(answer.found === true && answer.offscreen !== true);
    }
    const answer = await this.swallow(() => this.deps.probeElement(windowId, probe.anchor!));
    if (!answer) return { verdict: "unverifiable", method: "element_state" };
    if (answer.found !== true) return verified(false);
    return verified(meetsExpectation(probe.expect ?? "exists", answer));
  }

  // ---- sources

  private async elementState(
    capture: OutputCapture,
    context: CaptureContext,
    surface: CaptureSurface | null,
  ): Promise<Omit<PhaseOutput, "phaseId"> | null> {
    const probe = capture.elementProbe!;
    const windowId = this.probeWindow(context, probe, surface);
    if (!windowId) return null;
    const answer = await this.swallow(() => this.deps.probeElement(windowId, probe.anchor!));
    if (!answer || answer.found !== true) return null;
    const expectation = probe.expect ?? "exists";
    const pass = meetsExpectation(expectation, answer);
    return {
      extractedData: { [capture.storageKey]: pass ? "ok" : `element_state_mismatch:${expectation}` },
      rawContent: `element_state ${expectation}: ${pass ? "pass" : "fail"}`,
      confidence: pass ? 1 : 0.2,
      captureKind: "element_state",
    };
  }

  private async workspaceCapture(
    capture: OutputCapture,
    facts: PromptFacts,
    surface: CaptureSurface | null,
  ): Promise<Omit<PhaseOutput, "phaseId">> {
    const key = capture.storageKey;
    if (DETERMINISTIC_METHODS.has(capture.method)) {
      const page = surface ? await this.swallow(() => surface.pageText()) : null;
      if (page?.text) {
        const text = cap(page.text);
        const plain: Record<string, string> = { [key]: text };
        if (page.url) plain._url = page.url;
        if (this.wantsStructure(capture)) {
          try {
            const reply = await this.structure(workspacePageTextPrompt(facts, text), "reasoning");
            const model = readStructured(reply, "outputCapture.environment");
            return {
              extractedData: { ...plain, ...model.extracted },
              rawContent: text,
              content: text,
              confidence: Math.min(model.confidence ?? 0.85, 0.95),
              captureKind: "deterministic",
            };
          } catch {
            // A failed structuring call keeps the plain values.
          }
        }
        return {
          extractedData: plain,
          rawContent: text,
          content: text,
          confidence: 0.95,
          captureKind: "deterministic",
        };
      }
      if (capture.method !== "page_text") return unavailable(key, hostClipboardRefusal(capture.method));
    }
    const frame = surface ? await this.swallow(() => surface.framePng()) : null;
    // A requested screenshot is the frame itself, even for a vision method.
    if (frame && capture.format === "screenshot")
      return {
        extractedData: { [key]: "screenshot" },
        confidence: 0.9,
        captureKind: "deterministic",
        screenshot: frame,
      };
    if (frame && VISION_METHODS.has(capture.method)) {
      try {
        const reply = await this.structure(workspaceVisionPrompt(facts), "vision", frame);
        return this.visionResult(capture, readStructured(reply, "outputCapture.environment.vision"));
      } catch (error) {
        return unavailable(key, errorText(error));
      }
    }
    return unavailable(key, surface ? NO_WORKSPACE_FRAME : NO_WORKSPACE_PAGE);
  }

  private async clipboardCapture(
    capture: OutputCapture,
    facts: PromptFacts,
    windowId: string | null,
    actor: Actor,
  ): Promise<Omit<PhaseOutput, "phaseId"> | null> {
    const key = capture.storageKey;
    if (capture.method === "page_text" && windowId) {
      const page = await this.swallow(() => this.deps.cdpScrapePage(windowId));
      if (page?.text) {
        const text = cap(page.text);
        return {
          extractedData: { [key]: text, _url: page.url },
          rawContent: text,
          content: text,
          confidence: 0.95,
          captureKind: "deterministic",
        };
      }
    }
    const copying = capture.method === "selection_copy" || capture.method === "page_text";
    let before: string | null = null;
    if (copying) {
      before = await this.swallow(() => this.deps.readClipboardText());
      if (windowId) await this.copyFrom(windowId, capture.method === "page_text", actor);
    }
    const raw = await this.swallow(() => this.deps.readClipboardText());
    // An unchanged clipboard means the copy did not happen: its text is older than this phase.
    if (!raw || (copying && raw === before)) return null;
    const text = cap(raw);
    if (this.wantsStructure(capture)) {
      try {
        const reply = await this.structure(clipboardPrompt(facts, text), "reasoning");
        const model = readStructured(reply, "outputCapture.clipboard");
        return {
          extractedData: hasValues(model.extracted) ? model.extracted : { [key]: text },
          rawContent: text,
          content: text,
          confidence: Math.min(model.confidence ?? 0.85, 0.95),
          captureKind: "deterministic",
        };
      } catch {
        // Falls back to the plain text.
      }
    }
    return {
      extractedData: { [key]: text },
      rawContent: text,
      content: text,
      confidence: 0.9,
      captureKind: "deterministic",
    };
  }

  private async copyFrom(windowId: string, wholePage: boolean, actor: Actor): Promise<void> {
    const step = async (action: string, params: Record<string, unknown>) => {
      await this.swallow(() => this.deps.executeAction(action, { windowId, ...params }, actor));
    };
    if (wholePage) {
      await step("focus", {});
      await step("keys", { keys: ["ctrl", "a"] });
      await this.deps.sleep(150);
    }
    await step("keys", { keys: ["ctrl", "c"] });
    await this.deps.sleep(250);
    if (wholePage) await step("keys", { keys: ["escape"] });
  }

  private async fallback(
    capture: OutputCapture,
    facts: PromptFacts,
    reason: string,
    context: CaptureContext,
  ): Promise<Omit<PhaseOutput, "phaseId">> {
    const key = capture.storageKey;
    if (capture.format !== "screenshot") {
      const text = await this.swallow(() => this.deps.readClipboardText());
      // The clipboard's age is unknown (it may hold whatever the user copied, a password included):
      // a context reading, below the engine's "verified" line, never a deterministic value.
      if (text)
        return {
          extractedData: { [key]: cap(text) },
          rawContent: `clipboard_fallback (freshness unknown): ${text.slice(0, 200)}`,
          content: cap(text),
          confidence: 0.5,
          captureKind: "context",
        };
    }
    const windowId = this.phaseWindow(context, capture.elementProbe);
    const state = windowId ? await this.swallow(() => this.deps.postState(windowId)) : null;
    if (state) {
      // The focused control's value is what the window shows; its title and the windows that
      // appeared only say where the reading was taken.
      const parts: string[] = [];
      if (state.foreground.title) parts.push(state.foreground.title);
      const focused = state.focusedElement?.value?.trim().slice(0, 400);
      if (focused) parts.push(`focused: ${focused}`);
      if (state.appeared.length) parts.push(`appeared: ${state.appeared.map((w) => w.title).join(", ")}`);
      if (parts.length) {
        const text = cap(parts.join(" | "));
        return {
          extractedData: { [key]: text },
          rawContent: `uia_context: ${text}`,
          ...(focused ? { content: focused } : {}),
          confidence: 0.5,
          captureKind: "context",
        };
      }
    }
    try {
      const reply = await this.structure(inferencePrompt(facts, reason), "reasoning");
      const model = readStructured(reply, "outputCapture.fallback");
      return {
        extractedData: hasValues(model.extracted) ? model.extracted : { [key]: model.rawSummary || "inferred" },
        rawContent: `INFERRED (no capture available): ${model.rawSummary ?? ""}`,
        confidence: Math.min(model.confidence ?? 0.4, 0.4),
        captureKind: "inferred",
      };
    } catch {
      return unavailable(key, reason);
    }
  }

  // ---- helpers

  private visionResult(capture: OutputCapture, model: Structured): Omit<PhaseOutput, "phaseId"> {
    const extractedData = hasValues(model.extracted)
      ? model.extracted
      : { [capture.storageKey]: model.rawSummary ?? "" };
    // The model's reading of the frame: its summary, else the value it read under the key, else its first.
    const read = [model.rawSummary, extractedData[capture.storageKey], ...Object.values(extractedData)];
    const content = read.find((text) => typeof text === "string" && text.trim() !== "");
    return {
      extractedData,
      rawContent: model.rawSummary ?? "",
      ...(content ? { content } : {}),
      confidence: model.confidence ?? 0.75,
      captureKind: "vision",
    };
  }

  private wantsStructure(capture: OutputCapture): boolean {
    return Boolean(capture.validationPrompt) || capture.format === "json" || capture.format === "table";
  }

  private structure(prompt: string, task: LlmTask, imageBase64?: string): Promise<string> {
    const options: GenerateOptions = {
      schema: OUTPUT_STRUCTURE_SCHEMA,
      timeoutMs: STRUCTURE_TIMEOUT_MS,
      maxRetries: 0,
    };
    if (imageBase64) options.imageBase64 = imageBase64;
    return this.deps.generate(prompt, task, options);
  }

  private async surfaceOf(environmentId: string, context: CaptureContext, capture: OutputCapture) {
    return this.swallow(() =>
      this.deps.surfaces.surfaceFor(environmentId, context.windowId ?? capture.elementProbe?.windowId),
    );
  }

  private hostWindow(context: CaptureContext, probe: CaptureElementProbe | undefined): string | null {
    const wanted = context.windowId ?? probe?.windowId;
    if (wanted && this.deps.hostSessionWindowIds().includes(wanted)) return wanted;
    return this.deps.bestNativeSessionWindowId() ?? this.deps.primaryTrackedWindowId();
  }

  /**
   * The window a copy or a context reading acts on: the phase's own when it is a host session (never
   * another window, whose text would pass for the phase's); the most recently used session only for
   * a phase that names no window.
   */
  private phaseWindow(context: CaptureContext, probe: CaptureElementProbe | undefined): string | null {
    const wanted = context.windowId ?? probe?.windowId;
    if (wanted) return this.deps.hostSessionWindowIds().includes(wanted) ? wanted : null;
    return this.deps.bestNativeSessionWindowId();
  }

  private probeWindow(
    context: CaptureContext,
    probe: CaptureElementProbe,
    surface: CaptureSurface | null,
  ): string | null {
    if (context.executionTarget.kind === "environment") return surface?.nativeWindowId ?? null;
    return probe.windowId ?? this.deps.hostSessionWindowIds().find((id) => id.startsWith("native_")) ?? null;
  }

  private async swallow<T>(call: () => Promise<T>): Promise<T | null> {
    try {
      return await call();
    } catch {
      return null;
    }
  }
}

function meetsExpectation(expectation: string, answer: ElementProbeAnswer): boolean {
  if (expectation === "enabled") return answer.enabled === true;
  if (expectation === "visible") return answer.offscreen === false;
  return true;
}

function unavailable(key: string, reason: string): Omit<PhaseOutput, "phaseId"> {
  return {
    extractedData: { [key]: "capture_unavailable" },
    rawContent: reason,
    confidence: 0.1,
    captureKind: "unavailable",
  };
}
