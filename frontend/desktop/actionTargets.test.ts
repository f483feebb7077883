import { describe, expect, it, vi } from "vitest";
import { elementUnderClick, focusedElement, type ActionTargetDeps } from "./actionTargets";
import type { TrackedWindow } from "./windowRegistry";

const MAIL = { id: "native_7", bounds: { x: 100, y: 50, width: 400, height: 300 } } as TrackedWindow;

function deps(answers: Record<string, unknown>, point: { x: number; y: number } | null = { x: 370, y: 182 }) {
  const order: string[] = [];
  const fake: ActionTargetDeps = {
    door: {
      invoke: vi.fn(async (cmd: string) => {
        order.push(cmd);
        const answer = answers[cmd];
        if (answer instanceof Error) throw answer;
        return answer as never;
      }),
    },
    windows: {
      find: (id) => (id === MAIL.id ? MAIL : undefined),
      handleOf: (id) => (id === MAIL.id ? 7 : null),
      focus: vi.fn(async (id: string) => void order.push(`focus ${id}`)),
    },
    locator: {
      clickPoint: vi.fn(async () => (point ? { point, method: null } : { error: "no point", resolution: true })),
      captureElementAt: vi.fn(async (x: number, y: number) => {
        order.push(`at ${x},${y}`);
        return answers.at as never;
      }),
    },
  };
  return { fake, order };
}

describe("what an action is about to hit", () => {
  it("reads the element under the point the click resolves to, after raising the window", async () => {
    const { fake, order } = deps({ at: { name: "Send", automationId: "sendButton", controlType: "button", x: 1 } });
    expect(await elementUnderClick(fake, MAIL.id, { screenX: 370, screenY: 182 })).toEqual({
      point: { x: 370, y: 182 },
      element: { name: "Send", automationId: "sendButton", controlType: "button" },
    });
    expect(order).toEqual([`focus ${MAIL.id}`, "at 370,182"]);
  });

  it.each<[string, Record<string, unknown>, { x: number; y: number } | null, unknown]>([
    ["nothing at the point", { at: null }, { x: 1, y: 2 }, { point: { x: 1, y: 2 }, element: null }],
    ["a click that resolves to no point", {}, null, null],
  ])("answers %s", async (_label, answers, point, expected) => {
    const { fake } = deps(answers, point);
    expect(await elementUnderClick(fake, MAIL.id, {})).toEqual(expected);
    expect(await elementUnderClick(fake, "native_404", {})).toBeNull();
  });

  it.each<[string, unknown, unknown]>([
    [
      "the focused control's identity",
      { root: null, focused: { identity: { name: "Delete", controlType: "button" } } },
      { name: "Delete", controlType: "button", automationId: undefined },
    ],
    ["none when nothing has the focus", { root: null, focused: null }, null],
    ["none when the reading fails", new Error("uia down"), null],
    ["none for an answer that is not a state", "garbage", null],
  ])("reads %s", async (_label, state, expected) => {
    const { fake, order } = deps({ uia_post_state: state });
    expect(await focusedElement(fake, MAIL.id)).toEqual(expected);
    expect(order).toEqual([`focus ${MAIL.id}`, "uia_post_state"]);
  });
});
