// The dialog guard: notices a dialog the plan did not expect in front of a run's windows, lets a
// model decide how to get past it within the run's budget, carries out the decision and checks
// that the dialog went away. It keeps no state between calls: budgets and records are the engine's.

import type { Actor } from "./dispatchGate";
import { WithReplaceableDependencies } from "../common/replaceableDependencies";
import type {
  DetectedDialog,
  DialogAction,
  DialogDecision,
  DialogHandleRequest,
  DialogHandleResult,
  DialogInterventionRecord,
  DialogOutcome,
} from "../plan/dialogs";
import type { ScreenRect } from "../plan/postState";
import type { GenerateOptions, LlmTask } from "../models/llmService";
import { errorText } from "../common/errorText";
import { normalizeActionName } from "./actionParams";
import { type NativeDialogList, detectDialogs } from "./dialogCandidates";
import {
  CREDENTIAL_PAUSE_NOTE,
  DIALOG_DECISION_SCHEMA,
  asksForCredentials,
  buildDialogPrompt,
  describeDialogAction,
  gateDecision,
  parseDialogDecision,
} from "./dialogDecision";
import { ACTIONABLE_KINDS, modelRetargetSteps, planRetargetSteps } from "./dialogRetarget";
import type { DialogSummary } from "./dialogSummary";
import { nativeHandleOf } from "./nativeWindowId";

export const DIALOG_MODEL_ATTEMPTS = 2;
export const DIALOG_RECHECK_WAIT_MS = 450;
export const DIALOG_ACTION_WAIT_MS = 220;
export const DIALOG_SCREENSHOT_WIDTH = 1200;
export const ASK_MODE_NOTE = "dialog handling is set to ask";
export const ASK_MODE_PENDING_NOTE = 'Dialog handling is set to "ask": deal with it, then Retry step.';

export interface DialogGuardDeps {
  /** The desktop shell on Windows. */
  available(): boolean;
  scan(): Promise<NativeDialogList | null>;
  describe(hwnd: number, modalOnly: boolean): Promise<DialogSummary | null>;
  /** A Base64 PNG of the window, or null (vision click off, or the capture failed). */
  screenshot(hwnd: number): Promise<string | null>;
  /** A tracked window's bounds: what a screenshot of it shows. */
  windowBounds(windowId: string): ScreenRect | null;
  generate(prompt: string, task: LlmTask, options: GenerateOptions): Promise<string>;
  executeAction(
    action: string,
    params: Record<string, unknown>,
    actor: Actor,
  ): Promise<{ success: boolean; message?: string }>;
  registerTransientNativeWindow(dialog: {
    windowId: string;
    title: string;
    processName: string;
    bounds: ScreenRect;
    hwnd: number;
    pid?: number;
    ownerWindowId?: string;
  }): void;
  unregisterTransientNativeWindow(windowId: string): void;
  sleep(ms: number): Promise<void>;
  now(): number;
}

interface Current {
  dialog: DetectedDialog;
  summary: DialogSummary | null;
}

const PAST_TENSE: Record<string, string> = { complete: "completed", dismiss: "dismissed" };

export class DialogGuardService extends WithReplaceableDependencies<DialogGuardDeps> {
  async detect(targetWindowIds: string[], pids: number[]): Promise<DetectedDialog[]> {
    if (!this.deps.available()) return [];
    const scan = await this.deps.scan();
    if (!scan) return [];
    const hwnds = targetWindowIds.map(nativeHandleOf).filter((h): h is number => h !== null);
    return detectDialogs(scan, { hwnds, pids });
  }

  /** Handles a dialog in the way of `request`'s step; its inputs are `actor`'s, who started the run. */
  async handle(request: DialogHandleRequest, actor: Actor): Promise<DialogHandleResult> {
    if (request.mode === "off") return { outcome: "off" };
    if (!this.deps.available() || !ACTIONABLE_KINDS.has(normalizeActionName(request.step.action)))
      return { outcome: "none" };
    const found = await this.find(request);
    if (!found) return { outcome: "none" };
    let { dialog, summary } = found;
    const record: DialogInterventionRecord = {
      at: this.deps.now(),
      reason: request.reason,
      kind: dialog.kind,
      title: dialog.title,
      windowId: dialog.windowId,
      outcome: "ignored",
      actions: [],
      llmCalls: 0,
      perception: "uia",
      note: "",
      retargetedStepIds: [],
    };
    const end = (outcome: DialogOutcome, note: string, extra: Partial<DialogHandleResult> = {}) => {
      record.outcome = outcome;
      record.note = note;
      const result: DialogHandleResult = { outcome, record, ...extra };
      if (outcome === "ask_user" || outcome === "persisted" || outcome === "action_failed")
        result.pendingDialog ??= this.pending(dialog, summary, note);
      return result;
    };

    const planned = planRetargetSteps(request.upcomingSteps, summary);
    if (planned.length) {
      this.register(dialog);
      record.perception = "plan";
      record.retargetedStepIds = planned;
      return end("retargeted", `plan step(s) ${planned.join(", ")} address this dialog`, {
        retarget: { stepIds: planned, windowId: dialog.windowId },
      });
    }
    if (dialog.kind === "popup" && (dialog.title.startsWith("[") || !dialog.blocking)) {
      record.outcome = "ignored";
      return { outcome: "none", record };
    }
    if (asksForCredentials(dialog, summary)) return end("ask_user", CREDENTIAL_PAUSE_NOTE);
    if (request.mode === "ask")
      return end("ask_user", ASK_MODE_NOTE, { pendingDialog: this.pending(dialog, summary, ASK_MODE_PENDING_NOTE) });

    this.register(dialog);
    let previous: string | null = null;
    for (let attempt = 0; attempt < DIALOG_MODEL_ATTEMPTS; attempt++) {
      if (request.budget.llmCallsLeft <= 0) return end("persisted", "per-run dialog model budget exhausted");
      const screenshot = summary?.controls.length ? null : await this.screenshotOf(dialog);
      if (screenshot) record.perception = "uia+vision";
      const prompt = buildDialogPrompt(request, dialog, summary, screenshot !== null, previous);
      request.budget.llmCallsLeft -= 1;
      record.llmCalls += 1;
      let reply: string;
      try {
        const options: GenerateOptions = { schema: DIALOG_DECISION_SCHEMA };
        if (screenshot) options.imageBase64 = screenshot.png;
        reply = await this.deps.generate(prompt, screenshot ? "vision" : "planning", options);
      } catch (error) {
        previous = `model call failed: ${errorText(error)}`;
        continue;
      }
      const parsed = parseDialogDecision(reply, summary, screenshot?.rect ?? null);
      if (!parsed) {
        previous = "the previous reply was not valid JSON for this schema";
        continue;
      }
      const { decision, downgrade } = gateDecision(parsed, dialog, summary);
      if (decision.intent === "ask_user")
        return end(
          "ask_user",
          downgrade ? `paused: ${downgrade}` : decision.note || "the model asked for a human decision",
        );
      if (decision.intent === "retarget") {
        const stepIds = modelRetargetSteps(request.upcomingSteps);
        record.retargetedStepIds = stepIds;
        return end("retargeted", decision.note || "model: upcoming steps address this dialog", {
          retarget: { stepIds, windowId: dialog.windowId },
        });
      }
      const firstAction = record.actions.length;
      const failure = await this.carryOut(decision, dialog, summary, record, actor);
      if (failure !== null) return end("action_failed", decision.note ? `${decision.note} — ${failure}` : failure);
      await this.deps.sleep(DIALOG_RECHECK_WAIT_MS);
      const now = await this.recheck(dialog, request);
      const done = record.actions.slice(firstAction).join(", ");
      if (!now) {
        this.unregister(dialog);
        return end("cleared", decision.note || `${PAST_TENSE[decision.intent]} the dialog`);
      }
      if (now.dialog.hwnd !== dialog.hwnd || now.dialog.kind !== dialog.kind) {
        this.unregister(dialog);
        ({ dialog, summary } = now);
        this.register(dialog);
        record.title = `${record.title} → ${dialog.title}`;
        // A sign-in opened by the actions goes to the user like one found first.
        if (asksForCredentials(dialog, summary)) return end("ask_user", CREDENTIAL_PAUSE_NOTE);
        previous = `${done} — that opened "${dialog.title}", now decide on this one`;
      } else {
        summary = now.summary;
        previous = `${done} — the dialog is still open; pick a different way (its current controls are listed above)`;
      }
    }
    return end("persisted", previous ?? "the dialog stayed open after every attempt");
  }

  // ---- finding and re-checking

  private async find(request: DialogHandleRequest): Promise<Current | null> {
    const [first] = await this.detect(request.targetWindowIds, request.trackedPids);
    if (first) return { dialog: first, summary: await this.deps.describe(first.hwnd, false) };
    const targetId = request.targetWindowIds.find((id) => nativeHandleOf(id) !== null);
    if (request.reason === "pre_step" || targetId === undefined) return null;
    return this.inWindow(targetId);
  }

  private async inWindow(targetId: string): Promise<Current | null> {
    const hwnd = nativeHandleOf(targetId)!;
    const summary = await this.deps.describe(hwnd, true);
    if (!summary?.found) return null;
    return {
      dialog: {
        kind: "in_window",
        windowId: targetId,
        hwnd,
        title: summary.title?.trim() || "dialog",
        className: "",
        processName: "",
        pid: 0,
        bounds: summary.bounds ?? { x: 0, y: 0, width: 0, height: 0 },
        blocking: true,
        isForeground: true,
      },
      summary,
    };
  }

  private async recheck(dialog: DetectedDialog, request: DialogHandleRequest): Promise<Current | null> {
    if (dialog.kind === "in_window") return this.inWindow(dialog.windowId);
    // A failed scan counts as gone.
    const next = (await this.detect(request.targetWindowIds, request.trackedPids)).find(
      (d) => d.blocking || d.hwnd === dialog.hwnd,
    );
    if (!next) return null;
    return { dialog: next, summary: await this.deps.describe(next.hwnd, false) };
  }

  private async screenshotOf(dialog: DetectedDialog): Promise<{ png: string; rect: ScreenRect | null } | null> {
    const png = await this.deps.screenshot(dialog.hwnd);
    if (!png) return null;
    // The picture is of the captured window: its own bounds, or for an in-window dialog the target's.
    const rect = dialog.kind === "in_window" ? this.deps.windowBounds(dialog.windowId) : dialog.bounds;
    return { png, rect };
  }

  // ---- carrying out

  private async carryOut(
    decision: DialogDecision,
    dialog: DetectedDialog,
    summary: DialogSummary | null,
    record: DialogInterventionRecord,
    actor: Actor,
  ): Promise<string | null> {
    for (const action of decision.actions) {
      const description = describeDialogAction(action);
      if (action.action === "wait") {
        await this.deps.sleep(action.ms);
        record.actions.push(description);
        continue;
      }
      if (action.action === "type" && (await this.typesIntoPassword(dialog, summary)))
        return `${description} refused: the focused control is a password field`;
      let result: { success: boolean; message?: string };
      try {
        result = await this.deps.executeAction(action.action, this.paramsOf(action, dialog), actor);
      } catch (error) {
        return `${description} threw: ${errorText(error)}`;
      }
      record.actions.push(description);
      if (!result.success) return `${description} failed: ${result.message || "no message"}`;
      await this.deps.sleep(DIALOG_ACTION_WAIT_MS);
    }
    return null;
  }

  private paramsOf(action: Exclude<DialogAction, { action: "wait" }>, dialog: DetectedDialog) {
    switch (action.action) {
      case "click":
        return {
          windowId: dialog.windowId,
          screenX: action.screenX,
          screenY: action.screenY,
          __dialogTarget: action.target,
        };
      case "type":
        return { windowId: dialog.windowId, text: action.text };
      case "keys":
        return { windowId: dialog.windowId, keys: action.keys };
    }
  }

  /** Typing is refused while the focused control is, or may be, a password field (read afresh: clicks move focus). */
  private async typesIntoPassword(dialog: DetectedDialog, known: DialogSummary | null): Promise<boolean> {
    const fresh = await this.deps.describe(dialog.hwnd, dialog.kind === "in_window");
    const focused = (fresh ?? known)?.controls.find((c) => c.focused);
    return (
      focused !== undefined &&
      (focused.isPassword === true || (focused.controlType === "edit" && focused.isPassword === null))
    );
  }

  // ---- the dialog's window in the desktop service

  private register(dialog: DetectedDialog): void {
    if (dialog.kind === "in_window") return;
    const entry: Parameters<DialogGuardDeps["registerTransientNativeWindow"]>[0] = {
      windowId: dialog.windowId,
      title: dialog.title,
      processName: dialog.processName,
      bounds: dialog.bounds,
      hwnd: dialog.hwnd,
      pid: dialog.pid,
    };
    if (dialog.ownerWindowId) entry.ownerWindowId = dialog.ownerWindowId;
    this.deps.registerTransientNativeWindow(entry);
  }

  private unregister(dialog: DetectedDialog): void {
    if (dialog.kind !== "in_window") this.deps.unregisterTransientNativeWindow(dialog.windowId);
  }

  private pending(dialog: DetectedDialog, summary: DialogSummary | null, note: string) {
    const controls = (summary?.controls ?? [])
      .map((c) => c.name?.trim() ?? "")
      .filter(Boolean)
      .slice(0, 12);
    return { title: dialog.title, kind: dialog.kind, note, controls, windowId: dialog.windowId };
  }
}
