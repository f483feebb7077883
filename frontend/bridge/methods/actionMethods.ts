// Direct actions on the desktop: focus, click, type, keys, scroll, navigate and waiting for a
// window or control. Each runs through the same desktop automation as a mission's steps; the
// consequential ones wait for the user first.

import { chordKeys, chordRefusal, hasActivationKey } from "../../missions/keyChords";
import { judgeFocusedKeys, judgePointClick } from "../../missions/targetJudgement";
import { classifyConsequence } from "../../plan/consequenceClassifier";
import type { GatewayCallContext, GatewayMethod } from "../agentGateway";
import type { Finding } from "../approvalGate";
import { askingGate } from "../agentDispatchGate";
import type { TargetIdentity } from "../../desktop/actionTargets";
import { type Actor, agentActor } from "../../desktop/dispatchGate";
import { AgentGatewayError, type JsonObject } from "../gatewayErrors";
import { brief, resolveWindow } from "../windowResolution";
import { type DesktopKit, hasWindowParams, requireText, sleep, textParam } from "./methodKit";
import type { BridgeWindow, ElementSearchResult, ElementUnderPoint } from "./methodDeps";
import { clampInteger } from "./paramClamps";
import { everySendAsks, hasLineBreak, keysFinding, TYPED_ENTER_FINDING, unreadableFor } from "./planFindings";

const BUTTONS = ["left", "right", "middle"] as const;

/** Focus and scroll press nothing; should they ever reach an input that does, it is refused. */
const refusePresses = () => ({ proceed: false as const, message: "refused: this action presses nothing" });

function finding(action: string, params: JsonObject, anchor?: ElementUnderPoint): Finding | null {
  const result = classifyConsequence({
    actionType: action,
    params,
    ...(anchor ? { elementAnchor: { ...anchor } } : {}),
  });
  return result.consequential && result.category ? { category: result.category, reason: result.reason ?? "" } : null;
}

function found(match: ElementSearchResult | null): match is ElementSearchResult & { screenX: number; screenY: number } {
  return !!match && match.found !== false && typeof match.screenX === "number" && typeof match.screenY === "number";
}

/**
 * Asks about what the call says it will do, then dispatches it with a gate that asks again about
 * anything the dispatch finds it would press beyond that (a focus moved by the chord itself, a
 * line break on a button). A finding read off a control (`readOn`: the element under the point,
 * the focus) is approved for that control only: should the dispatch find another one there, it
 * asks again. A question the user refuses is the call's answer.
 */
function gate<T>(
  kit: DesktopKit,
  context: GatewayCallContext,
  method: string,
  summary: string,
  findings: Finding[],
  window: BridgeWindow | null,
  run: (actor: Actor) => Promise<T>,
  readOn?: { finding: Finding; target: TargetIdentity | null },
): Promise<T> {
  return kit.gateway.gate.guarded({
    session: context.session,
    method,
    kind: "action",
    approvalWaitMs: context.approvalWaitMs,
    ...(context.callKey ? { callKey: context.callKey } : {}),
    body: async (ask) => {
      await ask(summary, findings, window?.title);
      const approved = new Set(findings.filter((f) => f !== readOn?.finding).map((f) => f.category));
      const bound =
        readOn && findings.includes(readOn.finding)
          ? [{ category: readOn.finding.category, target: readOn.target }]
          : [];
      const asking = askingGate(ask, context.session.tier, approved, {
        bound,
        ...(window ? { suffix: ` in ${window.title}`, windowTitle: window.title } : {}),
      });
      try {
        return await run(agentActor(asking.gate));
      } catch (error) {
        throw asking.refusal() ?? error;
      }
    },
  });
}

async function searchIn(kit: DesktopKit, window: BridgeWindow, target: string, controlType: string) {
  return kit.deps.desktop.findElement(kit.handleOf(window), target, controlType || null).catch(() => null);
}

export function actionMethods(kit: DesktopKit): GatewayMethod[] {
  const { desktop } = kit.deps;
  return [
    {
      method: "action.focus",
      tier: "act",
      handler: async (params) => {
        kit.nativeIdle();
        const window = await kit.inputWindow(params);
        return kit.act("focus", { windowId: window.id }, window, agentActor(refusePresses));
      },
    },
    {
      method: "action.click",
      tier: "act",
      handler: async (params, context) => {
        kit.nativeIdle();
        const button = params.button === undefined ? "left" : params.button;
        if (typeof button !== "string" || !(BUTTONS as readonly string[]).includes(button))
          throw new AgentGatewayError("invalid_params", "button must be left | right | middle");
        const window = await kit.inputWindow(params);
        const target = textParam(params, "target");
        const num = (name: string) =>
          typeof params[name] === "number" && Number.isFinite(params[name]) ? (params[name] as number) : null;
        let point: { x: number; y: number } | null = null;
        let match: ElementSearchResult | null = null;
        let fallbackUsed = false;
        const sx = num("screenX");
        const sy = num("screenY");
        const rx = num("relX");
        const ry = num("relY");
        if (sx !== null && sy !== null) point = { x: Math.round(sx), y: Math.round(sy) };
        else if (rx !== null && ry !== null)
          point = { x: Math.round(window.bounds.x + rx), y: Math.round(window.bounds.y + ry) };
        else if (target) {
          const searched = await searchIn(kit, window, target, textParam(params, "controlType"));
          if (found(searched)) {
            match = searched;
            point = { x: Math.round(searched.screenX), y: Math.round(searched.screenY) };
          }
        }
        if (!point && params.allowFallback === true) {
          point = {
            x: Math.round(window.bounds.x + window.bounds.width / 2),
            y: Math.round(window.bounds.y + window.bounds.height / 2),
          };
          fallbackUsed = true;
        }
        if (!point) {
          if (target)
            throw new AgentGatewayError(
              "element_not_found",
              `No control matching "${target}" in "${window.title}". Try desktop_find_element with other wording, a controlType hint, or desktop_screenshot to look.`,
              { target, window: window.id },
            );
          throw new AgentGatewayError("invalid_params", "Provide target, relX+relY, or screenX+screenY");
        }
        let underPoint: ElementUnderPoint | null = null;
        if (!match) {
          // Another window may lie over the point: raise this one so the element read is the one clicked.
          await desktop.focusWindow(window.id).catch(() => undefined);
          underPoint = await desktop.elementAt(point.x, point.y).catch(() => null);
        }
        const anchor: ElementUnderPoint = match
          ? { name: typeof match.matchedName === "string" ? match.matchedName : undefined }
          : (underPoint ?? {});
        const consequential =
          finding("click", target ? { target } : {}, anchor) ??
          (match ? null : judgePointClick(underPoint, point, unreadableFor(context.session.tier)));

        const name = (match?.matchedName || underPoint?.name || target || `(${point.x}, ${point.y})`) as string;
        const at = point;
        return gate(
          kit,
          context,
          "action.click",
          `click “${name}” in ${window.title}`,
          consequential ? [consequential] : [],
          window,
          async (actor) => ({
            ...(await kit.act("click", { windowId: window.id, screenX: at.x, screenY: at.y, button }, window, actor)),
            point: { screenX: at.x, screenY: at.y },
            element: match
              ? {
                  resolved: true,
                  matchedName: match.matchedName ?? null,
                  method: match.method ?? "uia_text",
                  score: match.score ?? null,
                }
              : { resolved: false, underPoint },
            fallbackUsed,
            consequential,
          }),
          consequential
            ? { finding: consequential, target: match ? { name: match.matchedName ?? target } : underPoint }
            : undefined,
        );
      },
    },
    {
      method: "action.type",
      tier: "act",
      handler: async (params, context) => {
        kit.nativeIdle();
        if (typeof params.text !== "string" || params.text === "")
          throw new AgentGatewayError("invalid_params", "text is required");
        const text = params.text;
        const window = await kit.inputWindow(params);
        const target = textParam(params, "target");
        const findings: Finding[] = [];
        let clicked: Finding | null = null;
        let clickedOn: TargetIdentity | null = null;
        let summary = `type ${text.length} chars in ${window.title}`;
        if (target) {
          // The target is clicked before typing, so it is judged as the click it is.
          const match = await searchIn(kit, window, target, textParam(params, "controlType"));
          if (!found(match))
            throw new AgentGatewayError(
              "element_not_found",
              `No input matching "${target}" in "${window.title}"; nothing was typed.`,
              { target, window: window.id },
            );
          const name = (typeof match.matchedName === "string" && match.matchedName) || target;
          clicked = finding("click", { target }, { name });
          clickedOn = { name };
          if (clicked) {
            findings.push(clicked);
            summary = `click “${name}” in ${window.title}`;
          }
        }
        if (everySendAsks(context.session.tier) && hasLineBreak(text)) {
          findings.push(TYPED_ENTER_FINDING);
          if (findings.length === 1) summary = `type ${text.length} chars with Enter in ${window.title}`;
        }
        return gate(
          kit,
          context,
          "action.type",
          summary,
          findings,
          window,
          async (actor) => ({
            ...(await kit.act("type", { windowId: window.id, text, ...(target ? { target } : {}) }, window, actor)),
            typedChars: text.length,
          }),
          clicked ? { finding: clicked, target: clickedOn } : undefined,
        );
      },
    },
    {
      method: "action.keys",
      tier: "act",
      handler: async (params, context) => {
        kit.nativeIdle();
        const keys = chordKeys(params.keys);
        if (keys.length === 0)
          throw new AgentGatewayError("invalid_params", 'keys must be a non-empty array like ["ctrl","s"]');
        // A token the native side cannot read presses nothing of the chord: refused before any question.
        const refusal = chordRefusal(keys);
        if (refusal) throw new AgentGatewayError("action_failed", refusal, { failureReason: "execution" });
        const window = await kit.inputWindow(params);
        const chord = keysFinding(keys, context.session.tier);
        // Enter or Space presses the focused control: judge that control, read after raising the window.
        let focusedFinding: Finding | null = null;
        let focused: TargetIdentity | null = null;
        if (hasActivationKey(keys)) {
          focused = await desktop.focusedElement(window.id).catch(() => null);
          focusedFinding = judgeFocusedKeys(keys, focused, unreadableFor(context.session.tier));
        }
        const findings = [chord, focusedFinding].filter((f): f is Finding => f !== null);
        const consequential = findings[0] ?? null;
        return gate(
          kit,
          context,
          "action.keys",
          `press ${keys.map((key) => key.toLowerCase()).join("+")} in ${window.title}`,
          findings,
          window,
          async (actor) => ({
            ...(await kit.act("keys", { windowId: window.id, keys }, window, actor)),
            keys,
            consequential,
          }),
          focusedFinding ? { finding: focusedFinding, target: focused } : undefined,
        );
      },
    },
    {
      method: "action.scroll",
      tier: "act",
      handler: async (params) => {
        kit.nativeIdle();
        if (typeof params.delta !== "number" || !Number.isFinite(params.delta))
          throw new AgentGatewayError("invalid_params", "delta is required (negative = down)");
        const window = await kit.inputWindow(params);
        // Agents send wheel notches (negative = down); the desktop automation takes positive as down.
        const delta = -Math.trunc(params.delta) || 0;
        return kit.act("scroll", { windowId: window.id, delta }, window, agentActor(refusePresses));
      },
    },
    {
      method: "action.navigate",
      tier: "act",
      handler: async (params, context) => {
        kit.nativeIdle();
        const url = requireText(params, "url");
        const window = hasWindowParams(params) ? await kit.inputWindow(params) : null;
        const consequential = finding("navigate", { url });
        return gate(
          kit,
          context,
          "action.navigate",
          `navigate to ${url}`,
          consequential ? [consequential] : [],
          window,
          (actor) => kit.act("navigate", { ...(window ? { windowId: window.id } : {}), url }, window, actor),
        );
      },
    },
    {
      method: "action.wait_for",
      tier: "act",
      handler: async (params) => {
        kit.native();
        const titleContains = textParam(params, "titleContains");
        const target = textParam(params, "target");
        if (!titleContains && !target)
          throw new AgentGatewayError("invalid_params", "Provide titleContains and/or target");
        const timeoutMs = clampInteger(params.timeoutMs, 250, 120000, 10000);
        const { now } = kit.gateway.deps;
        const started = now();
        const named = hasWindowParams(params);
        for (;;) {
          const windows = await desktop.listWindows().catch(() => [] as BridgeWindow[]);
          const byTitle = titleContains
            ? windows.find((w) => w.title.toLowerCase().includes(titleContains.toLowerCase()))
            : undefined;
          let element: { matchedName: string | null; screenX: number; screenY: number } | null = null;
          let window = byTitle ?? null;
          if (target) {
            let where: BridgeWindow | null = null;
            try {
              where = named ? resolveWindow(params, windows) : (byTitle ?? null);
            } catch {
              where = null;
            }
            if (named) window = where ?? window;
            const match =
              where && where.hwnd !== null
                ? await searchIn(kit, where, target, textParam(params, "controlType"))
                : null;
            if (found(match))
              element = {
                matchedName: typeof match.matchedName === "string" ? match.matchedName : null,
                screenX: match.screenX,
                screenY: match.screenY,
              };
          }
          const met = (!titleContains || !!byTitle) && (!target || !!element);
          const elapsedMs = now() - started;
          const remaining = timeoutMs - elapsedMs;
          if (met || remaining <= 0)
            return {
              met,
              elapsedMs,
              window: window ? brief(window) : null,
              element,
            };
          await sleep(kit.gateway, Math.min(400, Math.max(50, remaining)));
        }
      },
    },
  ];
}
