import { describe, expect, it } from "vitest";
import { chooseDispatchWindow } from "../../desktop/dispatchWindow";
import type { DesktopSession } from "../../desktop/desktopSessions";
import { programName } from "../../desktop/windowProgram";
import { inertEnvironments } from "./enginePorts";
import { FakeWorkspaces, phase, plan, step } from "./engine.testkit";
import type { HostDesktop } from "./stepContext";
import { announcePhaseTarget } from "./targetAnnouncement";

function desktop(native: string | null, sessions: string[], tracked: string | null): HostDesktop {
  const rows = sessions.map((id) => ({ id, target_window_id: id }) as DesktopSession);
  return {
    refreshNativeWindows: async () => ({ ok: true, count: 0 }),
    getBestNativeSessionWindowId: () => native,
    getHostSessionsSync: () => rows,
    getPrimaryTrackedWindowId: () => tracked,
    chooseDispatchWindow: () => ({ ok: true, id: native ?? "win_0" }),
  } as unknown as HostDesktop;
}

/** Tracked windows by id and program, the most recently used first, chosen as the dispatch chooses. */
function programDesktop(windows: [string, string][]): HostDesktop {
  const of = (program: string) => windows.filter(([, p]) => program === "" || p === program).map(([id]) => id);
  const sessions = {
    has: (id: string) => windows.some(([known]) => known === id),
    getBestNativeSessionWindowId: (program = "") => of(program)[0] ?? null,
    pickActiveTargetWindowId: (_native: boolean, program = "") => of(program)[0] ?? null,
    programOf: (id: string) => programName(windows.find(([known]) => known === id)?.[1]),
  };
  return {
    refreshNativeWindows: async () => ({ ok: true, count: 0 }),
    getBestNativeSessionWindowId: () => of("")[0] ?? null,
    getHostSessionsSync: () => windows.map(([id, p]) => ({ id, target_window_id: id, target_process: p })),
    getPrimaryTrackedWindowId: () => of("")[0] ?? null,
    chooseDispatchWindow: (params: { windowId?: unknown }, input: boolean, binding: { program: string }) =>
      chooseDispatchWindow(sessions, params.windowId, input, binding),
  } as unknown as HostDesktop;
}

describe("the phase's automation target", () => {
  it.each([
    [
      "a native session",
      desktop("native_1", ["native_1"], "native_1"),
      "Automation target: native_1 (native OS window for click/type/keys/scroll).",
    ],
    [
      "only a screen capture",
      desktop(null, ["win_3"], "win_3"),
      "Automation target: win_3 (screen capture only). Add a native window: Desktop Control → OS → Track your browser — win_* cannot receive real mouse/keyboard.",
    ],
    [
      "a tracked window without a session",
      desktop(null, [], "native_4"),
      "Using tracked window native_4 for this phase.",
    ],
    [
      "nothing tracked",
      desktop(null, [], null),
      "No tracked window. Click Track on a row in Desktop Control — the mission only uses that window, not URL or title matching.",
    ],
  ])("on the host with %s", async (_name, host, line) => {
    const lines: string[] = [];
    await announcePhaseTarget(plan([]), phase("p", []), {
      desktop: host,
      environments: inertEnvironments,
      log: (l) => lines.push(l),
    });
    expect(lines).toEqual([line]);
  });

  it.each([
    ["a tracked session", "native_editor", "native_editor"],
    ["a window no session tracks", "native_gone", "native_mail"],
    ["no window", undefined, "native_mail"],
  ])("names the phase's own window when it is %s, else the last used session", async (_name, own, named) => {
    const lines: string[] = [];
    const steps = [step("wait", "wait_for", own ? { windowId: own } : {})];
    await announcePhaseTarget(plan([]), phase("p", steps), {
      desktop: desktop("native_mail", ["native_mail", "native_editor"], "native_mail"),
      environments: inertEnvironments,
      log: (l) => lines.push(l),
    });
    expect(lines).toEqual([`Automation target: ${named} (native OS window for click/type/keys/scroll).`]);
  });

  it.each<[string, [string, string][], Record<string, unknown>, string]>([
    [
      "its own program's window, not the last used one",
      [
        ["native_editor", "editor"],
        ["native_mail", "mail"],
      ],
      {},
      "Automation target: native_mail (native OS window for click/type/keys/scroll).",
    ],
    [
      "no window of its program: only the Editor tracked",
      [["native_editor", "editor"]],
      { windowId: "native_mail_old" },
      "Automation target: none — No active session for window native_mail_old. The phase's input goes to no other window.",
    ],
    [
      "a step id naming the Editor's window",
      [["native_editor", "editor"]],
      { windowId: "native_editor" },
      "Automation target: none — Window native_editor is a window of editor, not of mail: a step acts only on a window of its own program. The phase's input goes to no other window.",
    ],
  ])("names the window the first input step of a Mail phase acts on: %s", async (_name, windows, params, line) => {
    const lines: string[] = [];
    const mailPhase = phase("mail", [step("wait", "wait", {}), step("send", "click", { target: "Send", ...params })]);
    await announcePhaseTarget(plan([mailPhase]), mailPhase, {
      desktop: programDesktop(windows),
      environments: inertEnvironments,
      log: (l) => lines.push(l),
      stepProgram: () => "mail",
    });
    expect(lines).toEqual([line]);
  });

  it("in a workspace, by name and first page", async () => {
    const workspaces = new FakeWorkspaces();
    workspaces.add("env_1", "Research");
    const lines: string[] = [];
    const target = { kind: "environment" as const, environmentId: "env_1" };
    await announcePhaseTarget(plan([], { defaultExecutionTarget: target }), phase("p", []), {
      desktop: desktop(null, [], null),
      environments: workspaces,
      log: (l) => lines.push(l),
    });
    expect(lines).toEqual([
      'Automation target: Private Workspace "Research" — no page yet (runs in the workspace browser; you keep your screen and mouse).',
    ]);
  });
});
