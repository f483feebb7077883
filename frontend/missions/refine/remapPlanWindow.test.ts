import { describe, expect, it } from "vitest";
import type { MissionPhase, MultiWindowMissionPlan } from "../../plan/planTypes";
import { remapPlanWindow } from "./remapPlanWindow";

const phase = (id: string, title: string, windowIds: (string | undefined)[]): MissionPhase => ({
  id,
  label: id,
  targetApplication: { type: "window_title", value: title },
  failurePolicy: "abort",
  steps: windowIds.map((windowId, i) => ({ id: `${id}${i}`, action: "click", params: windowId ? { windowId } : {} })),
});
const plan = (phases: MissionPhase[]): MultiWindowMissionPlan => ({ id: "p", goal: "g", chatId: "c", phases });
const ids = (p: MultiWindowMissionPlan) => p.phases.map((ph) => ph.steps.map((s) => s.params.windowId));
const MAIL = { id: "native_9", title: "Inbox - Mail", process_name: "mail.exe" };

describe("mapping a requirement to the chosen window", () => {
  it("maps the steps that named the requirement's window, and no other", () => {
    const source = plan([phase("editor", "Editor", ["native_1", "native_1"]), phase("mail", "Inbox", ["native_2"])]);
    const mapped = remapPlanWindow(source, { original_window_id: "native_2" }, MAIL);
    expect(ids(mapped)).toEqual([["native_1", "native_1"], ["native_9"]]);
    expect(ids(source)).toEqual([["native_1", "native_1"], ["native_2"]]);
  });

  it("maps a plan whose ids were cleared by the phases whose target names the chosen window", () => {
    const source = plan([
      phase("editor", "Untitled - Editor", [undefined]),
      phase("mail", "Inbox - Mail", [undefined, "native_5"]),
    ]);
    expect(ids(remapPlanWindow(source, {}, MAIL))).toEqual([[undefined], ["native_9", "native_5"]]);
    const byProgram = plan([
      { ...phase("mail", "", [undefined]), targetApplication: { type: "executable", value: "Mail.exe" } },
    ]);
    expect(ids(remapPlanWindow(byProgram, {}, MAIL))).toEqual([["native_9"]]);
  });
});
