// A gateway with every bridge method over fakes: a desktop of two windows (the mail under the
// editor), a fake engine, and in-memory skills, queue, journal, vault and artifacts.

import { type Actor, chordParts, textParts, type GatedInput, verdictOf } from "../desktop/dispatchGate";
import { keysOf } from "../desktop/actionParams";
import { vi } from "vitest";
import type { Skill } from "../missions/skills/skillTypes";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import type { AgentBridgeSettings } from "../settings/settingsRecord";
import { testGateway } from "./gatewayFixture";
import type {
  AgentBridgeMethodDeps,
  BridgeWindow,
  ElementSearchResult,
  ElementUnderPoint,
} from "../bridge/methods/methodDeps";
import { registerAgentBridgeMethods } from "../bridge/methods/registerMethods";

export const EDITOR: BridgeWindow = {
  id: "native_65538",
  hwnd: 65538,
  title: "Untitled - Text Editor",
  process: "editor.exe",
  bounds: { x: 100, y: 100, width: 600, height: 400 },
  zIndex: 0,
  tracked: false,
};

export const MAIL: BridgeWindow = {
  id: "native_65540",
  hwnd: 65540,
  title: "Inbox - Mail",
  process: "mail.exe",
  bounds: { x: 0, y: 0, width: 800, height: 600 },
  zIndex: 1,
  tracked: false,
};

export interface Answer {
  result?: Record<string, unknown>;
  error?: { message: string; data: Record<string, unknown> & { code: string } };
}

export function methodsKit(
  overrides: Partial<AgentBridgeSettings> = {},
  options: { grants?: Record<string, string> } = {},
) {
  const base = testGateway({ grants: { bot: "act", auto: "autonomous", ...options.grants }, ...overrides }, [], {
    native: true,
  });
  const windows: BridgeWindow[] = [EDITOR, MAIL];
  const elements = new Map<string, ElementSearchResult>();
  let underPoint: ElementUnderPoint | null = null;
  let focused: ElementUnderPoint | null = null;
  const skills: Skill[] = [];
  // Stands in for the dispatcher: a click asks the gate about the element under its point, each
  // activation key and typed line break about the focus.
  const executeAction = vi.fn(async (action: string, params: Record<string, unknown>, actor: Actor) => {
    const windowId = typeof params.windowId === "string" ? params.windowId : "";
    const inputs: (() => GatedInput)[] = [];
    if (action === "click" && typeof params.screenX === "number" && typeof params.screenY === "number") {
      const point = { x: params.screenX, y: params.screenY };
      // What lies at the point: a control the search finds there, else the element set under it.
      const at = [...elements.values()].find(
        (e) => Math.round(e.screenX ?? NaN) === point.x && Math.round(e.screenY ?? NaN) === point.y,
      );
      const element = at ? { name: String(at.matchedName ?? ""), controlType: "button" } : underPoint;
      inputs.push(() => ({ kind: "click", windowId, point, element }));
    }
    if (action === "keys")
      for (const part of chordParts(keysOf(params.keys)))
        if (part.activation !== null) {
          const key = part.activation;
          inputs.push(() => ({ kind: "activation", windowId, via: "keys", key, focused }));
        }
    if (action === "type" && typeof params.text === "string")
      for (const part of textParts(params.text))
        if (part.breaks) inputs.push(() => ({ kind: "activation", windowId, via: "text", key: "enter", focused }));
    if (actor.kind !== "user")
      for (const input of inputs) {
        const verdict = await verdictOf(actor.gate(input()));
        if (!verdict.proceed) return { success: false, message: verdict.message, failureReason: "policy" as const };
      }
    return { success: true, message: "done" };
  });
  const enqueued: unknown[] = [];
  const deps: AgentBridgeMethodDeps = {
    writeGrant: vi.fn(),
    desktop: {
      listWindows: async () => windows.map((w) => ({ ...w })),
      findElement: async (_hwnd, query) => elements.get(query.toLowerCase()) ?? null,
      elementAt: vi.fn(async () => underPoint),
      focusedElement: vi.fn(async () => focused),
      elementUnderClick: vi.fn(async (windowId: string, params: Record<string, unknown>) => {
        const window = windows.find((w) => w.id === windowId);
        if (!window) return null;
        const point =
          typeof params.screenX === "number" && typeof params.screenY === "number"
            ? { x: params.screenX, y: params.screenY }
            : {
                x: window.bounds.x + (typeof params.relX === "number" ? params.relX : window.bounds.width / 2),
                y: window.bounds.y + (typeof params.relY === "number" ? params.relY : window.bounds.height / 2),
              };
        return { point, element: underPoint };
      }),
      screenshot: vi.fn(async (_hwnd: number, _maxWidth: number) => "iVBORw0KGgo="),
      focusWindow: vi.fn(async () => undefined),
      executeAction,
      pageText: async () => null,
      readClipboardText: async () => "",
      trackedSessions: () => [],
    },
    engine: base.fake.engine,
    skills: {
      list: () => skills,
      get: (id) => skills.find((s) => s.id === id),
      bind: (skill) => structuredClone(skill.plan),
      run: vi.fn(async (skill: Skill, _values: Record<string, string>, beforeStart: (planId: string) => void) => {
        beforeStart(`${skill.plan.id}_run`);
        return `${skill.plan.id}_run`;
      }),
    },
    plans: {
      compile: vi.fn(
        async (goal: string) => ({ id: "plan_c", goal, chatId: "", phases: [] }) as MultiWindowMissionPlan,
      ),
      recordInHistory: vi.fn(),
    },
    queue: {
      enqueuePlan: vi.fn((plan: MultiWindowMissionPlan) => (enqueued.push(plan), { id: `queue_${enqueued.length}` })),
      enqueueSkill: vi.fn((skillId: string) => (enqueued.push(skillId), { id: `queue_${enqueued.length}` })),
      start: vi.fn(),
      pendingCount: () => enqueued.length,
    },
    journal: { list: () => [] },
    verdicts: { rollup: (runId) => ({ runId, total: 0, pass: 0, fail: 0, inconclusive: 0, skipped: 0 }) },
    artifacts: { forPlan: () => [], all: () => [] },
    vault: { list: () => [], get: () => undefined },
  };
  registerAgentBridgeMethods(base.gateway, deps);
  const call = async (
    method: string,
    params: Record<string, unknown> = {},
    agent = "bot",
    extra: Record<string, unknown> = {},
  ) => {
    const answer = base.gateway.handle({ id: 1, method, agent: { name: agent }, params, ...extra });
    // A wait of 0 ms for an approval is a timer too: let it fire.
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    return (await answer) as Answer;
  };
  return {
    ...base,
    deps,
    windows,
    skills,
    executeAction,
    call,
    /** Makes the element search find a control by its name, at a screen point. */
    element: (query: string, match: ElementSearchResult) => elements.set(query.toLowerCase(), match),
    setUnderPoint: (element: ElementUnderPoint | null) => void (underPoint = element),
    setFocused: (element: ElementUnderPoint | null) => void (focused = element),
  };
}
