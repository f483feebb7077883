import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EDITOR, MAIL, methodsKit } from "../../testing/bridgeMethodsKit";

beforeEach(() => void vi.useFakeTimers({ now: 5000 }));
afterEach(() => void vi.useRealTimers());

const actionsRun = (kit: ReturnType<typeof methodsKit>) => kit.executeAction.mock.calls.map(([action]) => action);

describe("scrolling", () => {
  it.each([
    [-3, 3],
    [2.7, -2],
    [-0.4, 0],
  ])("turns a delta of %d wheel notches into the automation's %d", async (delta, sent) => {
    const kit = methodsKit();
    const answer = await kit.call("action.scroll", { window: "65538", delta });
    expect(answer.result).toMatchObject({ success: true, window: { id: EDITOR.id } });
    expect(kit.executeAction).toHaveBeenCalledWith(
      "scroll",
      { windowId: EDITOR.id, delta: sent },
      expect.objectContaining({ kind: "agent" }),
    );
  });

  it("refuses a call without a delta, and any action while a mission runs", async () => {
    const kit = methodsKit();
    expect((await kit.call("action.scroll", { window: "65538" })).error?.message).toBe(
      "delta is required (negative = down)",
    );
    kit.fake.set({ status: "running", plan: { id: "plan_1", goal: "", chatId: "", phases: [] } });
    expect((await kit.call("action.scroll", { window: "65538", delta: 1 })).error?.data).toMatchObject({
      code: "run_in_progress",
      planId: "plan_1",
    });
    expect(kit.executeAction).not.toHaveBeenCalled();
  });
});

describe("where every send asks", () => {
  it.each([
    ["act", "action.keys", { keys: ["enter"] }, "press enter in Untitled - Text Editor"],
    ["act", "action.keys", { keys: "Ctrl+Return" }, "press ctrl+return in Untitled - Text Editor"],
    ["act", "action.type", { text: "hi\n" }, "type 3 chars with Enter in Untitled - Text Editor"],
    ["autonomous", "action.keys", { keys: ["shift", "delete"] }, "press shift+delete in Untitled - Text Editor"],
  ])("%s: %s %j asks the user first", async (tier, method, params, summary) => {
    const kit = methodsKit();
    const agent = tier === "act" ? "bot" : "auto";
    const answer = await kit.call(method, { window: EDITOR.id, ...params }, agent, { approvalWaitMs: 0 });
    expect(answer.error?.data.code).toBe("pending_approval");
    expect(answer.error?.message).toBe(
      `Waiting for the human to approve in Halyx: ${summary}. Resume with approval_wait.`,
    );
    expect(kit.approvals.list()[0]).toMatchObject({ summary, windowTitle: EDITOR.title });
    expect(kit.executeAction).not.toHaveBeenCalled();
  });

  // Only a finding is counted as approved without asking: a bare Enter is none for autonomous agents.
  it.each<[string, string, Record<string, unknown>, number]>([
    ["act", "action.type", { text: "hi" }, 0],
    ["act", "action.keys", { keys: ["ctrl", "s"] }, 0],
    ["autonomous", "action.keys", { keys: ["enter"] }, 0],
    ["autonomous", "action.type", { text: "hi\n" }, 0],
    ["autonomous", "action.keys", { keys: ["ctrl", "enter"] }, 1],
  ])("%s: %s %j runs at once", async (tier, method, params, autoApproved) => {
    const kit = methodsKit();
    const agent = tier === "act" ? "bot" : "auto";
    const answer = await kit.call(method, { window: EDITOR.id, ...params }, agent);
    expect(answer.result).toMatchObject({ success: true });
    expect(kit.approvals.count()).toBe(0);
    expect(kit.gateway.sessions.get(agent)!.counters.autoApproved).toBe(autoApproved);
  });

  it("refuses empty keys", async () => {
    const kit = methodsKit();
    expect((await kit.call("action.keys", { window: EDITOR.id, keys: [] })).error?.message).toBe(
      'keys must be a non-empty array like ["ctrl","s"]',
    );
  });
});

describe("clicking", () => {
  it("raises the window before reading the element under a point, and asks before a send", async () => {
    const kit = methodsKit();
    kit.setUnderPoint({ name: "Send", controlType: "Button" });
    const answer = await kit.call("action.click", { windowTitle: "Inbox", relX: 50, relY: 20 }, "bot", {
      approvalWaitMs: 0,
    });
    expect(answer.error?.message).toBe(
      "Waiting for the human to approve in Halyx: click “Send” in Inbox - Mail. Resume with approval_wait.",
    );
    const focus = vi.mocked(kit.deps.desktop.focusWindow).mock.invocationCallOrder[0];
    const read = vi.mocked(kit.deps.desktop.elementAt).mock;
    expect(focus).toBeLessThan(read.invocationCallOrder[0]);
    expect(read.calls[0]).toEqual([50, 20]);
    const waiting = kit.call("approval.wait", { approvalId: answer.error!.data.approvalId });
    kit.approvals.decide(answer.error!.data.approvalId as string, true);
    expect((await waiting).result).toMatchObject({
      success: true,
      point: { screenX: 50, screenY: 20 },
      element: { resolved: false, underPoint: { name: "Send" } },
      consequential: { category: "send" },
    });
    // The dispatch is handed the gate that judges what it really presses.
    expect(kit.executeAction).toHaveBeenCalledWith(
      "click",
      { windowId: MAIL.id, screenX: 50, screenY: 20, button: "left" },
      { kind: "agent", gate: expect.any(Function) },
    );
  });

  it("clicks a found target without asking when it is harmless, and names what it found", async () => {
    const kit = methodsKit();
    kit.element("save", { found: true, matchedName: "Save", screenX: 140.6, screenY: 120, score: 0.9 });
    const answer = await kit.call("action.click", { window: EDITOR.id, target: "Save" });
    expect(answer.result).toMatchObject({
      point: { screenX: 141, screenY: 120 },
      element: { resolved: true, matchedName: "Save", method: "uia_text", score: 0.9 },
      fallbackUsed: false,
      consequential: null,
    });
    expect(kit.deps.desktop.elementAt).not.toHaveBeenCalled();
  });

  it.each([
    [
      { target: "Nope" },
      "element_not_found",
      'No control matching "Nope" in "Untitled - Text Editor". Try desktop_find_element with other wording, a controlType hint, or desktop_screenshot to look.',
    ],
    [{}, "invalid_params", "Provide target, relX+relY, or screenX+screenY"],
    [{ relX: 1, relY: 1, button: "side" }, "invalid_params", "button must be left | right | middle"],
  ])("%j → %s", async (params, code, message) => {
    const kit = methodsKit();
    const answer = await kit.call("action.click", { window: EDITOR.id, ...params });
    expect(answer.error).toMatchObject({ message, data: { code } });
  });

  it("falls back to the window's centre only when allowed", async () => {
    const kit = methodsKit();
    kit.setUnderPoint({ name: "Text editor", controlType: "edit" });
    const answer = await kit.call("action.click", { window: EDITOR.id, target: "Nope", allowFallback: true });
    expect(answer.result).toMatchObject({ point: { screenX: 400, screenY: 300 }, fallbackUsed: true });
  });

  it("treats typing into a target as the click it starts with", async () => {
    const kit = methodsKit();
    kit.element("send", { found: true, matchedName: "Send", screenX: 10, screenY: 10 });
    const gated = await kit.call("action.type", { window: MAIL.id, text: "x", target: "Send" }, "bot", {
      approvalWaitMs: 0,
    });
    expect(gated.error?.message).toContain("click “Send” in Inbox - Mail");
    const missing = await kit.call("action.type", { window: MAIL.id, text: "x", target: "To" });
    expect(missing.error).toMatchObject({
      message: 'No input matching "To" in "Inbox - Mail"; nothing was typed.',
      data: { code: "element_not_found" },
    });
    expect(actionsRun(kit)).toEqual([]);
  });

  it("answers a failed action with its message and the window", async () => {
    const kit = methodsKit();
    kit.executeAction.mockResolvedValueOnce({ success: false, message: "window gone" } as never);
    expect((await kit.call("action.focus", { window: EDITOR.id })).error).toMatchObject({
      message: "window gone",
      data: { code: "action_failed", failureReason: "execution", window: { id: EDITOR.id, title: EDITOR.title } },
    });
  });
});

describe("keys that press the focused control", () => {
  const DELETE = { name: "Delete", controlType: "button", automationId: "deleteButton" };
  const ARCHIVE = { name: "Archive", controlType: "button" };
  const EDIT = { name: "To", controlType: "edit" };
  const FOCUSES = [DELETE, ARCHIVE, EDIT, null] as const;
  // The categories the keys raise for each focus (Delete button, Archive button, edit, unreadable).
  const TABLE: [string[], "act" | "autonomous", string[][]][] = [
    [["space"], "act", [["delete"], [], [], ["submit"]]],
    [["shift", "enter"], "act", [["delete"], [], [], ["submit"]]],
    [["command", "enter"], "act", [["send", "delete"], ["send"], ["send"], ["send", "submit"]]],
    [["enter"], "act", [["submit", "delete"], ["submit"], ["submit"], ["submit"]]],
    [["ctrl", "enter"], "act", [["send", "delete"], ["send"], ["send"], ["send", "submit"]]],
    [["ctrl", "a"], "act", [[], [], [], []]],
    [["space"], "autonomous", [["delete"], [], [], []]],
    [["shift", "enter"], "autonomous", [["delete"], [], [], []]],
    [["command", "enter"], "autonomous", [["send", "delete"], ["send"], ["send"], ["send"]]],
    [["enter"], "autonomous", [["delete"], [], [], []]],
    [["ctrl", "enter"], "autonomous", [["send", "delete"], ["send"], ["send"], ["send"]]],
    [["ctrl", "a"], "autonomous", [[], [], [], []]],
  ];
  const cases = TABLE.flatMap(([keys, tier, byFocus]) =>
    FOCUSES.map(
      (focused, index) => [keys.join("+"), focused?.name ?? "unreadable", tier, keys, focused, byFocus[index]] as const,
    ),
  );

  it.each(cases)("%s on %s at the %s tier", async (_label, _focus, tier, keys, focused, categories) => {
    const kit = methodsKit();
    kit.setFocused(focused);
    const agent = tier === "act" ? "bot" : "auto";
    const answer = await kit.call("action.keys", { window: MAIL.id, keys }, agent, { approvalWaitMs: 0 });
    // The pinned categories (delete among them) ask even the autonomous tier; the act tier is asked for all.
    const asks = tier === "act" ? categories.length > 0 : categories.includes("delete");
    if (asks) {
      expect(answer.error?.data.code).toBe("pending_approval");
      expect(kit.approvals.list()[0].categories).toEqual(categories);
      expect(actionsRun(kit)).toEqual([]);
      return;
    }
    expect(answer.result).toMatchObject({ success: true, keys });
    const auto = kit.gateway.listActivity().find((a) => a.method === "auto_approved");
    if (categories.length) expect(auto?.summary).toContain(`[${categories.join(", ")}]`);
    else expect(auto).toBeUndefined();
  });

  it("reads the focus only for keys ending in Enter, Return or Space", async () => {
    const kit = methodsKit();
    await kit.call("action.keys", { window: MAIL.id, keys: ["ctrl", "a"] });
    expect(kit.deps.desktop.focusedElement).not.toHaveBeenCalled();
    await kit.call("action.keys", { window: MAIL.id, keys: "Shift+Space" }, "bot", { approvalWaitMs: 0 });
    expect(kit.deps.desktop.focusedElement).toHaveBeenCalledWith(MAIL.id);
  });
});

describe("a click at a point nothing names", () => {
  it.each<[string, { name?: string; controlType?: string } | null, "act" | "autonomous", string | null]>([
    ["Send", { name: "Send", controlType: "button" }, "act", "send"],
    ["Send", { name: "Send", controlType: "button" }, "autonomous", null],
    ["nothing", null, "act", "submit"],
    ["nothing", null, "autonomous", null],
    ["Delete", { name: "Delete", controlType: "button" }, "autonomous", "delete"],
  ])("under the point: %s, at the %s tier", async (_label, underPoint, tier, asked) => {
    const kit = methodsKit();
    kit.setUnderPoint(underPoint);
    const answer = await kit.call(
      "action.click",
      { window: MAIL.id, screenX: 50, screenY: 20 },
      tier === "act" ? "bot" : "auto",
      { approvalWaitMs: 0 },
    );
    if (asked === null) expect(answer.result).toMatchObject({ success: true });
    else expect(kit.approvals.list()[0].categories).toEqual([asked]);
  });
});

describe("the application's own window", () => {
  const APP = {
    ...EDITOR,
    id: "native_65600",
    hwnd: 65600,
    title: "Corvanthe Halyx",
    process: "C:\\Program Files\\Corvanthe Halyx\\corvanthe-halyx.exe",
  };
  const APPROVAL = { ...MAIL, id: "native_65601", hwnd: 65601, title: "Approve?", process: "x.exe", ownerId: APP.id };

  it.each<[string, Record<string, unknown>]>([
    ["action.keys", { window: APP.id, keys: ["tab"] }],
    ["action.keys", { windowTitle: "Corvanthe Halyx", keys: ["space"] }],
    ["action.click", { window: APP.id, relX: 5, relY: 5 }],
    ["action.type", { window: APP.id, text: "x" }],
    ["action.focus", { window: APP.id }],
    ["action.scroll", { window: APP.id, delta: 1 }],
    ["window.read", { window: APP.id }],
    ["action.keys", { window: APPROVAL.id, keys: ["space"] }],
  ])("%s %j is refused before anything is read, raised or asked", async (method, params) => {
    for (const agent of ["bot", "auto"]) {
      const kit = methodsKit();
      kit.windows.push({ ...APP }, { ...APPROVAL });
      const answer = await kit.call(method, params, agent);
      expect(answer.error).toMatchObject({
        message: "refused: agents cannot act on Corvanthe Halyx itself.",
        data: { code: "action_failed", failureReason: "policy" },
      });
      expect(kit.executeAction).not.toHaveBeenCalled();
      expect(kit.deps.desktop.focusWindow).not.toHaveBeenCalled();
      expect(kit.approvals.count()).toBe(0);
    }
  });
});
