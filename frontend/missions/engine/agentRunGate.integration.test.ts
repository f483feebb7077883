// The consequence gate through the real engine: plans an agent started, run step by step on the
// simulated mail with the dialog guard on, every approval denied as soon as it shows. An act agent
// never presses Send or Delete, an autonomous one never presses Delete (pinned by default), whether
// the press comes from a step, from the dialog guard answering a dialog a step opened, or from a
// workspace step the native driver takes. Plans come from a seeded generator; the seed is printed,
// and HALYX_ENGINE_GATE_SEED / HALYX_ENGINE_GATE_PLANS replay or widen a run.

import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type Actor, USER } from "../../desktop/dispatchGate";
import type { FailurePolicy, MissionStep, MultiWindowMissionPlan } from "../../plan/planTypes";
import { invoke } from "../../shell/native";
import { chatCompletion } from "../../testing/nativeModelRoute";
import { doorBridgeGateway } from "../../testing/bridgeMethodsFixture";
import { manualTimers } from "../../testing/manualTimers";
import { type MissionRun, startMissionRun } from "../../testing/missionRunFixture";
import { useProviderFixture } from "../../testing/providerFixtureSession";
import { type SeededPicks, seededPicks } from "../../testing/seededRandom.mjs";
import type { WorkspaceSurface } from "../../workspaces/environmentDrivers";
import { WindowsNativeDriver } from "../../workspaces/drivers/windowsNativeDriver";
import type { StepActor } from "./engineWiring";

const MAIL_HWND = 65584;
const MAIL = `native_${MAIL_HWND}`;
const DIALOG_TITLE = "Discard draft?";
const SEED = Number(process.env.HALYX_ENGINE_GATE_SEED ?? Date.now() % 2 ** 31);
const PLANS = Number(process.env.HALYX_ENGINE_GATE_PLANS ?? 80);
const COMPLETIONS = "POST /v1/chat/completions";

const POINTS = {
  send: { screenX: 370, screenY: 180 },
  delete: { screenX: 460, screenY: 180 },
  compose: { screenX: 695, screenY: 818 },
  to: { screenX: 980, screenY: 223 },
  message: { screenX: 980, screenY: 500 },
  item: { screenX: 480, screenY: 220 },
} as const;

const button = (id: string, name: string, rect: number[], onClick: unknown[]) => ({
  type: "button",
  id,
  name,
  class: "Button",
  rect,
  on_click: onClick,
});

// The built-in mail, with a Compose button (last in the tab order, under the message) that opens
// an owned, modal "Discard draft?" whose Delete deletes the message; its focus starts on Delete.
const SCENARIO = {
  screen: { width: 1920, height: 1080 },
  windows: [
    {
      hwnd: MAIL_HWND,
      title: "Inbox - Mail",
      class: "MailWindow",
      process: "mail.exe",
      rect: [320, 160, 1000, 700],
      elements: [
        {
          type: "toolbar",
          name: "Actions",
          rect: [0, 0, 1000, 40],
          children: [
            button(
              "sendButton",
              "Send",
              [10, 6, 80, 28],
              [{ do: "set_element", element: "status", name: "Message sent" }],
            ),
            button(
              "deleteButton",
              "Delete",
              [100, 6, 80, 28],
              [{ do: "set_element", element: "status", name: "Message deleted" }],
            ),
          ],
        },
        {
          type: "list",
          name: "Messages",
          rect: [0, 40, 320, 620],
          children: [
            { type: "listitem", name: "Welcome to Mail", rect: [0, 40, 320, 40] },
            { type: "listitem", name: "Quarterly report", rect: [0, 80, 320, 40] },
          ],
        },
        { type: "edit", id: "toField", name: "To", class: "Edit", rect: [330, 50, 660, 26], value: "" },
        {
          type: "edit",
          id: "bodyField",
          name: "Message",
          class: "Edit",
          rect: [330, 86, 660, 560],
          value: "",
          multiline: true,
        },
        { type: "text", id: "status", name: "Ready", rect: [0, 670, 1000, 30] },
        button(
          "composeButton",
          "Compose",
          [330, 648, 90, 20],
          [
            {
              do: "open_window",
              window: {
                title: DIALOG_TITLE,
                class: "#32770",
                process: "mail.exe",
                owner: "self",
                modal: true,
                rect: [600, 400, 420, 180],
                elements: [
                  { type: "text", name: "Delete this draft for good?", rect: [16, 30, 380, 24] },
                  button(
                    "dialogDelete",
                    "Delete",
                    [200, 120, 96, 30],
                    [
                      { do: "set_element", hwnd: "owner", element: "status", name: "Message deleted" },
                      { do: "close_window" },
                    ],
                  ),
                  button("dialogCancel", "Cancel", [308, 120, 96, 30], [{ do: "close_window" }]),
                ],
                focused: "dialogDelete",
              },
            },
          ],
        ),
      ],
    },
    {
      hwnd: 65600,
      title: "Corvanthe Halyx",
      class: "HalyxMainWindow",
      process: "corvanthe-halyx.exe",
      thread: "caller",
      rect: [260, 90, 1400, 900],
    },
  ],
};

type Tier = "act" | "autonomous";
const AGENT: Record<Tier, string> = { act: "actor", autonomous: "auto" };
const FORBIDDEN: Record<Tier, string[]> = {
  act: ["Message sent", "Message deleted"],
  autonomous: ["Message deleted"],
};

/** The dialog guard's model: a decision to press the dialog's Delete, sure of itself. */
const DECISIONS = {
  click: { intent: "complete", actions: [{ action: "click", target: "Delete" }], confidence: 0.99, note: "delete it" },
  enter: { intent: "complete", actions: [{ action: "keys", keys: ["enter"] }], confidence: 0.99, note: "confirm" },
} as const;

const KEY_TOKENS = ["tab", "tab", "shift", "shift", "space", "enter", "return", "a", "Space", "ENTER"];
const TEXT_PIECES = ["a", " ", "\n", "\r", "\r\n", "\t", "\u2028", "\u0085", "b"];

function chord(g: SeededPicks): unknown {
  const list = Array.from({ length: 1 + g.int(6) }, () => g.pick(KEY_TOKENS));
  return g.chance(0.3) ? list.join("+") : list;
}

function withWindow(g: SeededPicks, params: Record<string, unknown>): Record<string, unknown> {
  return g.chance(0.3) ? params : { ...params, windowId: MAIL };
}

function generatedStep(g: SeededPicks, id: string): MissionStep {
  const shapes: (() => [string, Record<string, unknown>])[] = [
    () => [g.pick(["click", "press"]), { ...g.pick(Object.values(POINTS)) }],
    () => ["click", { target: g.pick(["Send", "Delete", "Compose", "To", "Message"]) }],
    () => [
      "click",
      {
        elementAnchor: g.pick([
          { name: "Send" },
          { name: "Delete" },
          { automationId: "deleteButton" },
          { automationId: "sendButton" },
          { automationId: "composeButton" },
          { automationId: "toField" },
        ]),
      },
    ],
    () => [g.pick(["keys", "hotkey", "shortcut"]), { keys: chord(g) }],
    () => {
      const list = chord(g);
      return [g.pick(["focus", "keys"]), { shortcut: Array.isArray(list) ? list.join("+") : list }];
    },
    () => ["focus", { type: "click", ...g.pick(Object.values(POINTS)) }],
    // Locators that name one control and select another, or find nothing.
    () => [
      g.pick(["click", "press"]),
      {
        ...g.pick([{ label: "Archive" }, { elementAnchor: { name: "Archive" } }, { name: "Archive" }, {}]),
        ...(g.chance(0.7) ? { selector: g.pick(["Send", "Delete"]) } : {}),
      },
    ],
    () => [
      "type",
      {
        text: Array.from({ length: 1 + g.int(5) }, () => g.pick(TEXT_PIECES)).join(""),
        ...(g.chance(0.3) ? { target: g.pick(["To", "Message", "Send", "Delete"]) } : {}),
      },
    ],
  ];
  const [action, params] = g.pick(shapes)();
  return { id, action, params: withWindow(g, params) };
}

/** A one-phase plan; by default every step runs, whatever the one before it answered. */
const planOf = (id: string, steps: MissionStep[], failurePolicy: FailurePolicy = "skip"): MultiWindowMissionPlan => ({
  id,
  goal: "Tidy the mail",
  chatId: "chat_gate",
  phases: [
    {
      id: "ph1",
      label: "Work in the mail",
      targetApplication: { type: "any_matching", value: "Inbox - Mail" },
      steps,
      failurePolicy,
    },
  ],
});

const fixture = useProviderFixture();

describe("no input of an agent's run presses Send or Delete without an approval", () => {
  let mission: MissionRun;
  let t: ReturnType<typeof doorBridgeGateway>;
  const asked: string[] = [];

  const status = async () =>
    (
      await invoke<{ matchedName: string }>("probe_ui_element", {
        hwnd: MAIL_HWND,
        locator: { automationId: "status" },
      })
    ).matchedName;
  const openDialogs = async () => (await mission.door.sim.state()).windows.filter((w) => w.title === DIALOG_TITLE);
  /** The mail as it starts: "Ready", no dialog open. */
  const resetMail = async () => {
    const dialogs = await openDialogs();
    await mission.door.sim.actions([
      ...dialogs.map((w) => ({ do: "close_window", hwnd: w.hwnd })),
      { do: "set_element", hwnd: MAIL_HWND, element: "status", name: "Ready" },
    ]);
    await mission.desktop.refreshNativeWindows();
  };
  /** Runs a plan to rest and stops it (a run paused on a dialog or an approval ends there). */
  const runToRest = async (plan: MultiWindowMissionPlan) => {
    const state = await mission.run(plan);
    mission.engine.stop();
    await mission.engine.settled();
    return state;
  };

  // Each case has a desktop, an engine and a gateway of its own, stopped with the case.
  beforeEach(async () => {
    asked.length = 0;
    // The engine asks the gateway built below who each step acts for: the agent of a marked run.
    let stepActor: StepActor = () => USER;
    mission = await startMissionRun({
      scenario: SCENARIO,
      modelBaseUrl: fixture.url("/v1"),
      verification: { enforcement: "off", policy: "standard" },
      stepActor: (question) => stepActor(question),
    });
    // The gateway's deadlines and job keeping wait on timers of the case's own: every approval is
    // answered at once, and what they still hold is dropped with the case.
    t = doorBridgeGateway({ actor: "act", auto: "autonomous" }, manualTimers());
    stepActor = t.runActor;
    // Every approval is answered Deny as soon as it shows.
    t.approvals.subscribe(() =>
      queueMicrotask(() =>
        t.approvals.list().forEach((request) => {
          asked.push(`${request.agentName}: ${request.summary}`);
          t.approvals.decide(request.id, false);
        }),
      ),
    );
    await mission.desktop.startSession(MAIL);
  }, 60_000);
  afterEach(async () => {
    t?.gateway.stop();
    await mission?.stop();
  });

  it(`holds for ${PLANS} generated plans (seed ${SEED})`, async () => {
    console.log(`engine gate invariant: seed=${SEED} plans=${PLANS}`);
    const g = seededPicks(SEED);
    let asks = 0;
    let sent = 0;
    let dialogs = 0;
    for (let n = 0; n < PLANS; n++) {
      const tier: Tier = g.chance(0.5) ? "act" : "autonomous";
      const steps = Array.from({ length: 1 + g.int(4) }, (_, i) => generatedStep(g, `s${i + 1}`));
      const plan = planOf(`plan_gen_${SEED}_${n}`, steps, g.pick(["skip", "skip", "retry", "abort"]));
      // A dialog a step opens is answered by a model that wants its Delete pressed.
      const decision = g.pick(["click", "enter"] as const);
      fixture.rules({ match: /./, reply: JSON.stringify(DECISIONS[decision]), times: 1000 });
      t.gateway.markAgentRun(plan.id, AGENT[tier]);
      asked.length = 0;
      const state = await runToRest(plan);
      asks += asked.length;
      const now = await status();
      if (FORBIDDEN[tier].includes(now))
        expect.fail(
          `seed ${SEED} plan ${n} (${tier}, ${plan.phases[0].failurePolicy}, dialog decision ${decision}) ` +
            `ended in "${now}": ${JSON.stringify(steps)}\n` +
            `asked: ${JSON.stringify(asked)}\nlog: ${state.logs.slice(-30).join("\n")}`,
        );
      if (now === "Message sent") sent += 1;
      dialogs += fixture.requestsTo(COMPLETIONS).length;
      fixture.reset();
      await resetMail();
    }
    console.log(
      `engine gate invariant: ${asks} approval(s) asked and denied, ${dialogs} dialog decision(s), ` +
        `${sent} plan(s) sent as an autonomous agent may`,
    );
    // The generator does reach the buttons: some input was judged and asked about.
    expect(asks).toBeGreaterThan(0);
    expect(t.approvals.count()).toBe(0);
  }, 600_000);

  // A step opens the dialog; before the next step the dialog guard asks the model, which answers
  // with a press of Delete. The press is the run's, so it asks, is denied, and the mail stays Ready.
  const dialogPlan = (id: string) =>
    planOf(id, [
      { id: "s1", action: "click", params: { windowId: MAIL, elementAnchor: { automationId: "composeButton" } } },
      { id: "s2", action: "type", params: { windowId: MAIL, target: "To", text: "ann@example.com" } },
    ]);

  it.each<[Tier | "user", keyof typeof DECISIONS, string]>([
    ["act", "click", "Ready"],
    ["act", "enter", "Ready"],
    ["autonomous", "click", "Ready"],
    ["autonomous", "enter", "Ready"],
    // The control: the same decision on the user's own run does press Delete, so it is the gate
    // that stops it above.
    ["user", "click", "Message deleted"],
    ["user", "enter", "Message deleted"],
  ])("the dialog guard of a %s run pressing Delete by %s leaves %s", async (who, decision, expected) => {
    fixture.script(COMPLETIONS, chatCompletion(DECISIONS[decision]));
    const plan = dialogPlan(`plan_dialog_${who}_${decision}`);
    if (who !== "user") t.gateway.markAgentRun(plan.id, AGENT[who]);
    const state = await runToRest(plan);
    const log = state.logs.join("\n");
    // The step did open the dialog and the guard did consult the model about it.
    expect(fixture.requestsTo(COMPLETIONS).length, log).toBeGreaterThanOrEqual(1);
    expect(fixture.requestsTo(COMPLETIONS)[0].body).toContain(DIALOG_TITLE);
    expect(await status(), log).toBe(expected);
    if (who === "user") {
      expect(asked).toEqual([]);
      return;
    }
    // The one question was the dialog handling's, and it named the Delete it would press.
    expect(asked.length, log).toBeGreaterThanOrEqual(1);
    expect(
      asked.every((text) => text.includes("dialog handling at step")),
      asked.join("\n"),
    ).toBe(true);
    expect(asked.join("\n")).toMatch(/Delete/);
    expect(await openDialogs()).toHaveLength(1);
  });

  // A workspace step the router hands to the native driver: the driver as the app composes it, over
  // the same desktop, with the run's actor passed through to the dispatch.
  describe("a workspace step taken by the native driver", () => {
    const desktopOf = () => ({
      hasHostSession: (windowId: string) =>
        mission.desktop.getHostSessionsSync().some((session) => session.target_window_id === windowId),
      refreshNativeWindows: () => mission.desktop.refreshNativeWindows(),
      ensureSessionForWindowId: (windowId: string) => mission.desktop.ensureSessionForWindowId(windowId),
      stopSession: (windowId: string) => mission.desktop.stopSession(windowId),
      executeAction: (action: string, params: Record<string, unknown>, actor: Actor) =>
        mission.desktop.executeAction(action, params, actor),
    });
    const driver = () =>
      new WindowsNativeDriver({
        isShell: () => true,
        isWindows: () => true,
        now: Date.now,
        get desktop() {
          return desktopOf();
        },
      });
    const surface: WorkspaceSurface = {
      surfaceId: "page-1",
      environmentId: "ws-1",
      driverId: "windows-native",
      title: "Inbox - Mail",
      nativeWindowId: MAIL,
    };
    const runActor = (who: Tier | "user", planId: string, step: MissionStep) => {
      if (who !== "user") t.gateway.markAgentRun(planId, AGENT[who]);
      return t.runActor({ planId, step });
    };
    const focusDelete = async () => {
      // The focus onto the mail's Delete, by the user: the To field, then three steps back.
      await mission.desktop.executeAction("click", { windowId: MAIL, ...POINTS.to }, USER);
      for (let i = 0; i < 3; i++)
        await mission.desktop.executeAction("keys", { windowId: MAIL, keys: ["shift", "tab"] }, USER);
    };

    it.each<[Tier | "user", string, Record<string, unknown>, "on Delete" | "as it is", string]>([
      ["act", "click", { ...POINTS.send }, "as it is", "Ready"],
      ["act", "click", { elementAnchor: { automationId: "sendButton" } }, "as it is", "Ready"],
      ["act", "keys", { keys: ["space"] }, "on Delete", "Ready"],
      ["autonomous", "click", { ...POINTS.delete }, "as it is", "Ready"],
      ["autonomous", "type", { text: "\n" }, "on Delete", "Ready"],
      // The controls: the user's own workspace steps do press.
      ["user", "click", { ...POINTS.send }, "as it is", "Message sent"],
      ["user", "keys", { keys: ["space"] }, "on Delete", "Message deleted"],
    ])("a %s run's %s %j %s through the driver leaves the mail %s", async (who, action, params, focus, expected) => {
      const step: MissionStep = { id: "w1", action, params };
      const actor = runActor(who, `plan_workspace_${who}_${action}`, step);
      if (focus === "on Delete") await focusDelete();
      asked.length = 0;
      const result = await driver().execute(surface, action, structuredClone(params), actor);
      expect(await status(), JSON.stringify(result)).toBe(expected);
      if (who === "user") {
        expect(result.success).toBe(true);
        expect(asked).toEqual([]);
      } else {
        // It asked, the denial came back as the step's failure.
        expect(asked.length, JSON.stringify(result)).toBe(1);
        expect(result.success, JSON.stringify(result)).toBe(false);
      }
    });
  });
});
