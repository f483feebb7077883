import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import type { RepairRequest } from "../../plan/verdicts";
import { ActionJournalService } from "../records/actionJournalService";
import { capture, engineKit, failing, NATIVE_WINDOW, output, phase, plan, step } from "./engine.testkit";
import { MissionVerification } from "./verification/verificationService";

const SECRET = "s3cr3t-value";
const TAKEOVER_LINE =
  "You drive this step (login): type the credential into the target window yourself, then click Approve to continue. Input capture is suspended and the value is never stored.";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
});
afterEach(() => vi.useRealTimers());

function maskedPlan(id = "plan_1") {
  const login = step("login", "type", { windowId: NATIVE_WINDOW, text: "", masked: true, secretRef: "secret_1" });
  return plan(
    [phase("p1", [login, step("after", "click", { windowId: NATIVE_WINDOW })], { failurePolicy: "ask_user" })],
    {
      id,
    },
  );
}

function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, value),
  };
}

/** The real engine with the real verification (so the repair handler is asked) and the real journal. */
async function secretsKit() {
  const requests: RepairRequest[] = [];
  const verification = new MissionVerification({
    capturePostState: async () => null,
    settings: () => ({ enforcement: "shadow", policy: "standard" }),
    appendVerdict: () => undefined,
    verifyCapture: async () => ({ verdict: "verified", method: "element_state", confidence: 1 }),
    builtInRepair: async () => null,
    timers: browserTimers,
  });
  const kit = engineKit({ verification });
  kit.engine.setRepairHandler(async (request) => {
    requests.push(structuredClone(request));
    return null;
  });
  const storage = memoryStorage();
  const journal = new ActionJournalService({
    storage: () => storage,
    timers: browserTimers,
    clock: { now: () => Date.now() },
    loadEngine: async () => kit.engine,
  });
  await journal.init();
  const settle = async () => {
    await vi.runAllTimersAsync();
    await kit.engine.settled();
  };
  const typed = () => kit.calls.filter((call) => call.action === "type").map((call) => call.params.text);
  /** Everything the run leaves behind apart from what was dispatched. */
  const kept = () =>
    JSON.stringify({
      state: kit.engine.getState(),
      traces: kit.traces,
      requests,
      journal: journal.list(),
      stored: [...Array(storage.length).keys()].map((i) => storage.getItem(storage.key(i)!)),
    });
  return { kit, requests, journal, settle, typed, kept };
}

describe("masked type steps and the run's secret values", () => {
  it("fills the value only into what is dispatched, types it again on Retry step, and keeps it out of the rest", async () => {
    const { kit, requests, journal, settle, typed, kept } = await secretsKit();
    kit.engine.loadPlan(maskedPlan());
    kit.engine.setRunSecrets("plan_1", { secret_1: SECRET });
    kit.answers.set("type", failing("edit not found"));
    void kit.engine.start();
    await settle();

    expect(typed()).toEqual([SECRET]);
    expect(kit.engine.getState().pauseKind).toBe("step_failure");
    expect(requests).toHaveLength(1);
    expect(requests[0].step.params).toMatchObject({ text: "", masked: true, secretRef: "secret_1" });
    expect(kit.engine.getState().trace[0].runtimeParams).toMatchObject({ text: "", masked: true });

    kit.answers.delete("type");
    kit.engine.retryFailedStep();
    await settle();
    expect(typed()).toEqual([SECRET, SECRET]);
    expect(kit.engine.getState().status).toBe("completed");
    await vi.advanceTimersByTimeAsync(1000);
    expect(journal.list()).toHaveLength(1);
    expect(kept()).not.toContain(SECRET);
  });

  it.each([
    ["after Stop", (engine: ReturnType<typeof engineKit>["engine"]) => engine.stop()],
    [
      "after a plan with another id loaded",
      (engine: ReturnType<typeof engineKit>["engine"]) => {
        engine.loadPlan(maskedPlan("plan_other"));
        engine.loadPlan(maskedPlan());
      },
    ],
  ])("has no value %s: the empty masked step pauses as a credential takeover, never types blank", async (_, drop) => {
    const { kit, settle, typed } = await secretsKit();
    kit.engine.loadPlan(maskedPlan());
    kit.engine.setRunSecrets("plan_1", { secret_1: SECRET });
    drop(kit.engine);
    void kit.engine.start();
    await settle();
    expect(typed()).toEqual([]);
    expect(kit.engine.getState()).toMatchObject({ status: "approval_needed", pauseKind: "credential_takeover" });
    expect(kit.lines()).toContain(TAKEOVER_LINE);

    // Approve means the user typed it: the run goes on past the step.
    kit.engine.approve();
    await settle();
    expect(kit.engine.getState().status).toBe("completed");
    expect(typed()).toEqual([]);
  });

  it("keeps the values across a reload of the same plan and ignores values given for another plan", async () => {
    const { kit, settle, typed } = await secretsKit();
    kit.engine.setRunSecrets("plan_1", { secret_1: SECRET });
    kit.engine.loadPlan(maskedPlan());
    void kit.engine.start();
    await settle();
    expect(typed()).toEqual([SECRET]);

    kit.engine.setRunSecrets("plan_elsewhere", { secret_1: SECRET });
    kit.engine.loadPlan(maskedPlan());
    void kit.engine.start();
    await settle();
    expect(typed()).toEqual([SECRET]);
    expect(kit.engine.getState().pauseKind).toBe("credential_takeover");
  });

  it("refuses an empty masked step inside a loop, where nobody can take it over", async () => {
    const { kit, settle, typed } = await secretsKit();
    kit.captures.set("rows", output("a"));
    kit.engine.loadPlan(
      plan([
        phase("p0", [step("read", "click", {}, { outputCapture: capture("rows") })]),
        phase("loop", [step("each", "type", { windowId: NATIVE_WINDOW, text: "", masked: true, secretRef: "r" })], {
          forEach: { itemsFrom: "rows", as: "row", mode: "lines" },
        }),
      ]),
    );
    void kit.engine.start();
    await settle();
    expect(typed()).toEqual([]);
    expect(kit.engine.getState().trace.find((entry) => entry.stepId === "each")).toMatchObject({ success: false });
  });
});
