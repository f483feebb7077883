import { USER } from "./dispatchGate";
import { describe, expect, it } from "vitest";
import type { DialogHandleRequest } from "../plan/dialogs";
import type { MissionStep } from "../plan/planTypes";
import type { NativeDialogInfo, NativeDialogList } from "./dialogCandidates";
import { ASK_MODE_NOTE, ASK_MODE_PENDING_NOTE, DialogGuardService, type DialogGuardDeps } from "./dialogGuardService";
import type { DialogControl, DialogSummary } from "./dialogSummary";

const EDITOR = 65552;

function row(patch: Partial<NativeDialogInfo> = {}): NativeDialogInfo {
  return {
    hwnd: 900,
    ownerHwnd: EDITOR,
    title: "Save As",
    className: "#32770",
    processName: "editor.exe",
    pid: 40,
    x: 360,
    y: 280,
    width: 480,
    height: 220,
    isForeground: true,
    enabled: true,
    ownerEnabled: false,
    ...patch,
  };
}

function control(name: string | null, patch: Partial<DialogControl> = {}): DialogControl {
  return {
    controlType: "button",
    name,
    automationId: null,
    enabled: true,
    screenX: 400,
    screenY: 450,
    bounds: { x: 368, y: 450, width: 96, height: 30 },
    value: null,
    focused: false,
    isPassword: false,
    ...patch,
  };
}

function summary(controls: DialogControl[], patch: Partial<DialogSummary> = {}): DialogSummary {
  return {
    found: true,
    title: "Save As",
    controlType: "window",
    bounds: { x: 360, y: 280, width: 480, height: 220 },
    texts: ["File name:"],
    controls,
    elementCount: 5,
    truncated: false,
    ...patch,
  };
}

const step = (id: string, action: string, params: Record<string, unknown> = {}): MissionStep => ({
  id,
  action,
  params,
});

function request(patch: Partial<DialogHandleRequest> = {}): DialogHandleRequest {
  return {
    goal: "Write a note",
    phaseLabel: "Edit",
    step: step("s1", "type", { text: "x" }),
    upcomingSteps: [step("s1", "type", { text: "x" }), step("s2", "keys", { keys: ["ctrl", "s"] })],
    targetWindowIds: [`native_${EDITOR}`],
    trackedPids: [40],
    reason: "pre_step",
    mode: "auto",
    budget: { llmCallsLeft: 4 },
    ...patch,
  };
}

interface World {
  scans: (NativeDialogList | null)[];
  summaries: Map<string, DialogSummary | null>;
  replies: (string | Error)[];
  screenshot?: string | null;
  windowBounds?: { x: number; y: number; width: number; height: number } | null;
  failAction?: string;
  describe?: DialogGuardDeps["describe"];
}

function guard(world: World) {
  const calls = {
    prompts: [] as string[],
    tasks: [] as string[],
    actions: [] as unknown[],
    registered: [] as string[],
  };
  const unregistered: string[] = [];
  const sleeps: number[] = [];
  let scanIndex = 0;
  const deps: DialogGuardDeps = {
    available: () => true,
    scan: async () => world.scans[Math.min(scanIndex++, world.scans.length - 1)] ?? null,
    describe: world.describe ?? (async (hwnd, modal) => world.summaries.get(`${hwnd}:${modal}`) ?? null),
    screenshot: async () => world.screenshot ?? null,
    windowBounds: () => world.windowBounds ?? null,
    generate: async (prompt, task) => {
      calls.prompts.push(prompt);
      calls.tasks.push(task);
      const next = world.replies.shift();
      if (next === undefined) throw new Error("no scripted reply");
      if (next instanceof Error) throw next;
      return next;
    },
    executeAction: async (action, params) => {
      calls.actions.push({ action, ...params });
      return action === world.failAction ? { success: false, message: "blocked" } : { success: true };
    },
    registerTransientNativeWindow: (d) => void calls.registered.push(d.windowId),
    unregisterTransientNativeWindow: (id) => void unregistered.push(id),
    sleep: async (ms) => void sleeps.push(ms),
    now: () => 1000,
  };
  const service = new DialogGuardService(deps);
  return { service, calls, unregistered, sleeps };
}

const list = (...dialogs: NativeDialogInfo[]): NativeDialogList => ({ foregroundHwnd: dialogs[0]?.hwnd ?? 0, dialogs });
const reply = (decision: Record<string, unknown>) => JSON.stringify(decision);
const cancel = control("Cancel");

describe("dialog candidates", () => {
  it.each([
    ["an owned #32770 in front", row({ ownerEnabled: true }), { kind: "modal", blocking: true }],
    [
      "the same dialog behind another window",
      row({ ownerEnabled: true, isForeground: false }),
      { kind: "modal", blocking: false },
    ],
    ["a dialog that disabled its owner, behind", row({ isForeground: false }), { kind: "modal", blocking: true }],
    ["a titled popup in front", row({ className: "Popup", ownerEnabled: true }), { kind: "popup", blocking: true }],
    [
      "an untitled popup in front",
      row({ className: "Popup", ownerEnabled: true, title: " " }),
      { kind: "popup", blocking: false, title: "[Popup]" },
    ],
  ])("%s", async (_name, dialogRow, expected) => {
    const { service } = guard({ scans: [list(dialogRow)], summaries: new Map(), replies: [] });
    const [found] = await service.detect([`native_${EDITOR}`], []);
    expect(found).toMatchObject({ windowId: "native_900", ownerWindowId: `native_${EDITOR}`, ...expected });
  });

  it.each([
    ["a tooltip", row({ className: "tooltips_class32" })],
    ["a disabled dialog", row({ enabled: false })],
    ["a target window itself", row({ hwnd: EDITOR, ownerHwnd: 0 })],
    ["another program's dialog", row({ ownerHwnd: 777, pid: 99 })],
  ])("ignores %s", async (_name, dialogRow) => {
    const { service } = guard({ scans: [list(dialogRow)], summaries: new Map(), replies: [] });
    expect(await service.detect([`native_${EDITOR}`], [40])).toEqual([]);
  });

  it("sorts blocking first, then in front, then modal, then larger", async () => {
    const rows = [
      row({ hwnd: 1, isForeground: false, ownerEnabled: true, width: 900 }),
      row({ hwnd: 2, isForeground: false, ownerEnabled: true, className: "Popup", width: 1000 }),
      row({ hwnd: 3, isForeground: true, ownerEnabled: true, width: 100 }),
      row({ hwnd: 4, isForeground: false, ownerEnabled: true, width: 1000 }),
    ];
    const { service } = guard({ scans: [list(...rows)], summaries: new Map(), replies: [] });
    expect((await service.detect([`native_${EDITOR}`], [])).map((d) => d.hwnd)).toEqual([3, 4, 1, 2]);
  });
});

describe("dialog guard", () => {
  it("answers none for an untitled non-blocking popup, and off in mode off", async () => {
    const popup = row({ className: "Popup", ownerEnabled: true, title: "" });
    const world = { scans: [list(popup)], summaries: new Map([["900:false", summary([cancel])]]), replies: [] };
    const { service, calls } = guard(world);
    expect((await service.handle(request(), USER)).outcome).toBe("none");
    expect((await service.handle(request({ mode: "off" }), USER)).outcome).toBe("off");
    expect((await service.handle(request({ step: step("s0", "shell") }), USER)).outcome).toBe("none");
    expect(calls.prompts).toEqual([]);
  });

  it("asks the user in mode ask without a model call", async () => {
    const budget = { llmCallsLeft: 3 };
    const world = { scans: [list(row())], summaries: new Map([["900:false", summary([cancel])]]), replies: [] };
    const { service, calls } = guard(world);
    const result = await service.handle(request({ mode: "ask", budget }), USER);
    expect(result).toMatchObject({
      outcome: "ask_user",
      record: { note: ASK_MODE_NOTE, llmCalls: 0 },
      pendingDialog: {
        title: "Save As",
        kind: "modal",
        note: ASK_MODE_PENDING_NOTE,
        controls: ["Cancel"],
        windowId: "native_900",
      },
    });
    expect(calls.prompts).toEqual([]);
    expect(budget.llmCallsLeft).toBe(3);
  });

  it.each([
    [
      "a password field",
      row({ title: "Connect" }),
      summary([control("Secret", { controlType: "edit", isPassword: true }), cancel], { title: "Connect", texts: [] }),
    ],
    [
      "an edit whose password flag is unreadable",
      row({ title: "Connect" }),
      summary([control("Code", { controlType: "edit", isPassword: null })], { title: "Connect", texts: [] }),
    ],
    ["sign-in wording", row({ title: "Sign in to Mail" }), summary([cancel], { title: "Sign in to Mail" })],
    ["permission wording", row({ title: "Confirm" }), summary([cancel], { texts: ["Allow access to your files?"] })],
  ])("pauses on credentials or permission (%s) without spending budget", async (_name, dialogRow, dialogSummary) => {
    const budget = { llmCallsLeft: 2 };
    const world = { scans: [list(dialogRow)], summaries: new Map([["900:false", dialogSummary]]), replies: [] };
    const { service, calls } = guard(world);
    const result = await service.handle(request({ budget }), USER);
    expect(result.outcome).toBe("ask_user");
    expect(result.record).toMatchObject({ note: "paused: the dialog asks for credentials or permission", llmCalls: 0 });
    expect(calls.prompts).toEqual([]);
    expect(budget.llmCallsLeft).toBe(2);
  });

  it("carries out a dismiss on Cancel and reports the dialog cleared", async () => {
    const world: World = {
      scans: [list(row()), list()],
      summaries: new Map([["900:false", summary([control("Save", { screenX: 300 }), cancel])]]),
      replies: [
        reply({
          intent: "dismiss",
          actions: [{ action: "click", target: "cancel" }],
          confidence: 0.9,
          note: "incidental Save As",
        }),
      ],
    };
    const budget = { llmCallsLeft: 2 };
    const { service, calls, unregistered, sleeps } = guard(world);
    const result = await service.handle(request({ budget }), USER);
    expect(result.outcome).toBe("cleared");
    expect(result.record).toMatchObject({
      note: "incidental Save As",
      actions: ['click "Cancel"'],
      llmCalls: 1,
      perception: "uia",
    });
    expect(calls.actions).toEqual([
      { action: "click", windowId: "native_900", screenX: 400, screenY: 450, __dialogTarget: "Cancel" },
    ]);
    expect(calls.registered).toEqual(["native_900"]);
    expect(unregistered).toEqual(["native_900"]);
    expect(sleeps).toEqual([220, 450]);
    expect(budget.llmCallsLeft).toBe(1);
    expect(calls.tasks).toEqual(["planning"]);
  });

  it.each([
    [
      "destructive wording below 0.85",
      summary([control("Delete"), cancel], { texts: ["This removes the file permanently."] }),
      { intent: "complete", actions: [{ action: "click", target: "Delete" }], confidence: 0.7, note: "" },
      "paused: the dialog reads destructive and confidence 0.70 is below 0.85",
    ],
    [
      "controls the dialog lacks",
      summary([cancel]),
      { intent: "complete", actions: [{ action: "click", target: "Foo" }], confidence: 0.9, note: "" },
      "paused: the model named controls the dialog does not have (Foo)",
    ],
    [
      "low confidence",
      summary([cancel]),
      { intent: "dismiss", actions: [{ action: "click", target: "Cancel" }], confidence: 0.4, note: "" },
      "paused: confidence 0.40 is below 0.5",
    ],
    [
      "no usable action",
      summary([cancel]),
      { intent: "dismiss", actions: [], confidence: 0.9, note: "" },
      "paused: the model proposed no usable action",
    ],
    [
      "only a Windows-key shortcut",
      summary([cancel]),
      { intent: "dismiss", actions: [{ action: "keys", keys: ["win", "r"] }], confidence: 0.9, note: "" },
      "paused: the model proposed no usable action",
    ],
    [
      "the model's own ask",
      summary([cancel]),
      { intent: "ask_user", actions: [], confidence: 0.9, note: "" },
      "the model asked for a human decision",
    ],
  ])("gates %s", async (_name, dialogSummary, decision, note) => {
    const world = {
      scans: [list(row())],
      summaries: new Map([["900:false", dialogSummary]]),
      replies: [reply(decision)],
    };
    const { service, calls } = guard(world);
    const result = await service.handle(request(), USER);
    expect(result).toMatchObject({ outcome: "ask_user", record: { note, llmCalls: 1 } });
    expect(calls.actions).toEqual([]);
  });

  it("lets a destructive dialog's safe button through", async () => {
    const world = {
      scans: [list(row()), list()],
      summaries: new Map([["900:false", summary([control("Delete"), cancel], { texts: ["Delete permanently?"] })]]),
      replies: [
        reply({ intent: "dismiss", actions: [{ action: "click", target: "Cancel" }], confidence: 0.7, note: "" }),
      ],
    };
    const { service } = guard(world);
    expect(await service.handle(request(), USER)).toMatchObject({
      outcome: "cleared",
      record: { note: "dismissed the dialog" },
    });
  });

  it("tells the model what the dialog holds and what the plan does next", async () => {
    const controls = [
      control("File name:", { controlType: "edit", focused: true, value: "notes.txt" }),
      control("Save", { enabled: false }),
      cancel,
    ];
    const world = {
      scans: [list(row())],
      summaries: new Map([["900:false", summary(controls, { truncated: true })]]),
      replies: [reply({ intent: "ask_user", actions: [], confidence: 0.2, note: "" })],
    };
    const { service, calls } = guard(world);
    const upcoming = [step("s1", "scroll", { windowId: "native_1", elementAnchor: { automationId: "x" }, delta: 3 })];
    await service.handle(
      request({ reason: "post_failure", lastMessage: "timeout", step: upcoming[0], upcomingSteps: upcoming }),
      USER,
    );
    const lines = calls.prompts[0].split("\n");
    const from = (first: string, count: number) => lines.slice(lines.indexOf(first), lines.indexOf(first) + count);
    expect(from("Mission goal: Write a note", 10)).toEqual([
      "Mission goal: Write a note",
      "Current phase: Edit",
      "When: the step failed — engine said: timeout",
      'Dialog: "Save As" (modal), blocks the target window, editor.exe',
      "Dialog text:",
      "  File name:",
      'Controls (use the exact quoted name as "target"):',
      '#1 edit "File name:" [focused] value="notes.txt"',
      '#2 button "Save" [disabled]',
      '#3 button "Cancel"',
    ]);
    expect(from("  (list truncated)", 3)).toEqual([
      "  (list truncated)",
      "Upcoming plan steps (the first is the one interrupted):",
      '  s1 scroll {"windowId":"native_1","delta":3}',
    ]);
    expect(lines[lines.length - 1]).toMatch(/^Return JSON: \{"intent":\.\.\., "actions":/);
  });

  it("answers persisted without a model call when the budget is spent", async () => {
    const world = { scans: [list(row())], summaries: new Map([["900:false", summary([cancel])]]), replies: [] };
    const { service, calls } = guard(world);
    const result = await service.handle(request({ budget: { llmCallsLeft: 0 } }), USER);
    expect(result).toMatchObject({ outcome: "persisted", record: { note: "per-run dialog model budget exhausted" } });
    expect(calls.prompts).toEqual([]);
  });

  it("decides again on the dialog that replaced the first one", async () => {
    const confirm = row({ hwnd: 901, title: "Confirm Save As" });
    const world: World = {
      scans: [list(row()), list(confirm), list()],
      summaries: new Map([
        ["900:false", summary([control("Save"), cancel])],
        [
          "901:false",
          summary([control("Yes"), control("No")], { title: "Confirm Save As", texts: ["It already exists."] }),
        ],
      ]),
      replies: [
        reply({ intent: "complete", actions: [{ action: "click", target: "Save" }], confidence: 0.9, note: "" }),
        reply({
          intent: "dismiss",
          actions: [{ action: "click", target: "No" }],
          confidence: 0.9,
          note: "kept the old file",
        }),
      ],
    };
    const { service, calls, unregistered } = guard(world);
    const result = await service.handle(request(), USER);
    expect(result).toMatchObject({
      outcome: "cleared",
      record: { title: "Save As → Confirm Save As", actions: ['click "Save"', 'click "No"'], llmCalls: 2 },
    });
    expect(calls.registered).toEqual(["native_900", "native_901"]);
    expect(unregistered).toEqual(["native_900", "native_901"]);
    expect(calls.prompts[1]).toContain(
      'Previous attempt: click "Save" — that opened "Confirm Save As", now decide on this one',
    );
    expect(calls.prompts[1]).toContain('#1 button "Yes"');
  });

  it("hands a sign-in that replaced the dialog to the user", async () => {
    const signIn = row({ hwnd: 902, title: "Sign in to continue" });
    const world: World = {
      scans: [list(row()), list(signIn)],
      summaries: new Map([
        ["900:false", summary([control("Save"), cancel])],
        ["902:false", summary([control("OK")], { title: "Sign in to continue", texts: [] })],
      ]),
      replies: [
        reply({ intent: "complete", actions: [{ action: "click", target: "Save" }], confidence: 0.9, note: "" }),
      ],
    };
    const { service, calls } = guard(world);
    const result = await service.handle(request(), USER);
    expect(result).toMatchObject({
      outcome: "ask_user",
      record: { note: "paused: the dialog asks for credentials or permission", llmCalls: 1 },
      pendingDialog: { windowId: "native_902" },
    });
    expect(calls.prompts).toHaveLength(1);
  });

  it("reports a dialog that stays open after both attempts", async () => {
    const world: World = {
      scans: [list(row())],
      summaries: new Map([["900:false", summary([cancel])]]),
      replies: [
        "not json at all",
        reply({ intent: "dismiss", actions: [{ action: "keys", keys: "Escape" }], confidence: 0.9, note: "" }),
      ],
    };
    const { service, calls } = guard(world);
    const result = await service.handle(request(), USER);
    expect(calls.prompts[1]).toContain("Previous attempt: the previous reply was not valid JSON for this schema");
    expect(result).toMatchObject({
      outcome: "persisted",
      record: {
        actions: ["keys escape"],
        note: "keys escape — the dialog is still open; pick a different way (its current controls are listed above)",
      },
      pendingDialog: { windowId: "native_900" },
    });
  });

  it("fails the intervention on a failed action, and never types into a password field", async () => {
    const world: World = {
      scans: [list(row())],
      summaries: new Map([["900:false", summary([cancel])]]),
      replies: [
        reply({ intent: "dismiss", actions: [{ action: "keys", keys: ["escape"] }], confidence: 0.9, note: "esc" }),
      ],
      failAction: "keys",
    };
    expect((await guard(world).service.handle(request(), USER)).record?.note).toBe("esc — keys escape failed: blocked");
    // The summary reads a plain field first; a fresh read before typing shows the focus on a password field.
    const field = control("Name", { controlType: "edit", focused: true });
    let reads = 0;
    const typed = guard({
      scans: [list(row())],
      summaries: new Map(),
      replies: [
        reply({ intent: "complete", actions: [{ action: "type", text: "hunter2" }], confidence: 0.9, note: "" }),
      ],
      describe: async () => summary([{ ...field, isPassword: reads++ === 0 ? false : true }, cancel]),
    });
    const result = await typed.service.handle(request(), USER);
    expect(result).toMatchObject({
      outcome: "action_failed",
      record: { note: 'type "hunter2" refused: the focused control is a password field' },
    });
    expect(typed.calls.actions).toEqual([]);
  });

  it("binds the plan's own steps to a dialog they address", async () => {
    const world = {
      scans: [list(row())],
      summaries: new Map([["900:false", summary([control("File name:", { controlType: "edit" }), control("Save")])]]),
      replies: [],
    };
    const { service, calls } = guard(world);
    const upcoming = [
      step("s1", "type", { text: "notes.txt" }),
      step("s2", "click", { target: "Save" }),
      step("s3", "wait", { ms: 300 }),
      step("s4", "navigate", { url: "https://example.com" }),
    ];
    const result = await service.handle(request({ step: upcoming[0], upcomingSteps: upcoming }), USER);
    expect(result).toMatchObject({
      outcome: "retargeted",
      retarget: { stepIds: ["s1", "s2", "s3"], windowId: "native_900" },
      record: { perception: "plan", note: "plan step(s) s1, s2, s3 address this dialog" },
    });
    expect(calls.registered).toEqual(["native_900"]);
  });

  it("maps an in-window dialog's position click onto the captured window, and refuses one without area", async () => {
    const sheet = summary([], { title: " Unsaved changes ", bounds: null, texts: ["Keep editing?"] });
    const decision = reply({
      intent: "dismiss",
      actions: [{ action: "click", xFrac: 0.5, yFrac: 0.25 }],
      confidence: 0.8,
      note: "",
    });
    const make = (windowBounds: World["windowBounds"]) =>
      guard({
        scans: [list()],
        summaries: new Map([[`${EDITOR}:true`, sheet]]),
        replies: [decision, decision],
        screenshot: "iVBOR",
        windowBounds,
      });
    const mapped = make({ x: 120, y: 80, width: 960, height: 640 });
    await mapped.service.handle(request({ reason: "post_failure" }), USER);
    expect(mapped.calls.tasks[0]).toBe("vision");
    expect(mapped.calls.actions[0]).toEqual({
      action: "click",
      windowId: `native_${EDITOR}`,
      screenX: 600,
      screenY: 240,
      __dialogTarget: "position (0.50, 0.25)",
    });
    expect(mapped.calls.registered).toEqual([]);
    const flat = make({ x: 0, y: 0, width: 0, height: 0 });
    const refused = await flat.service.handle(request({ reason: "post_failure" }), USER);
    expect(refused).toMatchObject({
      outcome: "ask_user",
      record: {
        note: "paused: the model named controls the dialog does not have ((unnamed click))",
        perception: "uia+vision",
      },
    });
    expect(flat.calls.actions).toEqual([]);
  });
});
