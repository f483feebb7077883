import { describe, expect, it } from "vitest";
import { orgProcess, steps } from "../candidates/candidate.testkit";
import { candidate, click, typing, walkFixture } from "./walkthrough.testkit";
import type { WalkthroughState } from "./walkthroughTypes";

async function started(options: Parameters<typeof walkFixture>[0] = {}) {
  const fixture = walkFixture(options);
  await fixture.walkthrough.start("cand_1");
  return fixture;
}

const state = (f: { walkthrough: { getState(): WalkthroughState | null } }) => f.walkthrough.getState()!;

describe("starting a walkthrough", () => {
  it("starts Live Mode on the bound windows, the first as primary, with guided capture on", async () => {
    const f = await started();
    expect(f.live.started).toEqual({ windowIds: ["w_mail", "w_ledger"], primary: "w_mail" });
    expect(f.live.guided).toBe(true);
    expect(state(f)).toMatchObject({ candidateId: "cand_1", currentIndex: 0, status: "running", startedAt: 1000 });
    expect(state(f).session?.id).toBe("live_1");
    expect(state(f).agenda.map((s) => s.description)).toEqual([
      "Open the mail",
      "Copy the invoice number",
      "Type it into the ledger",
    ]);
    expect(f.timeline).toEqual([
      { type: "walk", subjectId: "cand_1", outcome: "started", note: "walkthrough started: Invoice entry (3 steps)" },
    ]);
  });

  it("walks the candidate's process when it has steps", async () => {
    const process = orgProcess("Invoices", { steps: steps(["Open", "Post"]) });
    const f = await started({ candidates: [candidate({ sourceProcessId: process.id })], processes: [process] });
    expect(state(f).agenda.map((s) => s.description)).toEqual(["Open", "Post"]);
  });

  it.each([
    ["an unknown candidate", { candidates: [] }, "Candidate not found."],
    [
      "a candidate without a bound window",
      { candidates: [candidate({ surfaces: [{ id: "s", label: "Mail", kind: "app" }] })] },
      "Bind at least one surface to a tracked window before walking.",
    ],
    [
      "a local-only candidate with a cloud model while cloud models are off",
      { privacy: { isLocalOnly: () => true, cloudAllowed: () => false } },
      "Cloud models are off for Tailor (Settings → Models → Tailor).",
    ],
  ])("refuses %s", async (_name, options, message) => {
    const f = walkFixture(options as Parameters<typeof walkFixture>[0]);
    await expect(f.walkthrough.start("cand_1")).rejects.toThrow(message);
    expect(f.live.started).toBeNull();
    expect(f.walkthrough.getState()).toBeNull();
  });

  it("asks before a local-only candidate's steps go to a cloud model, and stays idle when declined", async () => {
    const f = walkFixture({ privacy: { isLocalOnly: () => true, confirm: async () => false } });
    await f.walkthrough.start("cand_1");
    expect(f.live.started).toBeNull();

    const asked = await started({ privacy: { isLocalOnly: () => true } });
    expect(asked.questions).toEqual([
      "This candidate comes from local-only documents. Walking it sends its steps to Cloud Co. Continue?",
    ]);
    expect(state(asked).status).toBe("running");

    const local = await started({
      privacy: { isLocalOnly: () => true, planningModel: () => ({ label: "Here", isLocal: true }) },
    });
    expect(local.questions).toEqual([]);
    expect(local.live.started).not.toBeNull();
  });

  it("aborts a running walkthrough before starting anew", async () => {
    const f = await started();
    await f.walkthrough.start("cand_1");
    expect(f.timeline.map((e) => e.outcome)).toEqual(["started", "aborted", "started"]);
    expect(state(f).status).toBe("running");
  });
});

describe("running steps", () => {
  it.each([
    ["auto", { systemName: undefined, expectedOutcome: undefined }, "Open the mail."],
    [
      "auto",
      { systemName: "Mail", expectedOutcome: "The inbox shows" },
      "Open the mail in the Mail window. Expected: The inbox shows.",
    ],
    [
      "ask",
      {},
      'Before doing this step, ask me the one thing you need to know, then wait for my answer: "Open the mail".',
    ],
  ] as const)("sends the %s command %#", async (mode, fields, command) => {
    const process = orgProcess("P", { steps: steps(["Open the mail"], fields) });
    const f = await started({ candidates: [candidate({ sourceProcessId: process.id })], processes: [process] });
    f.walkthrough.setMode(0, mode);
    await f.walkthrough.runCurrent();
    expect(f.live.commands).toEqual([command]);
  });

  it("a user step points Live Mode at the primary window and records what the user does", async () => {
    const f = await started();
    f.walkthrough.setMode(0, "user");
    f.live.record(click(1));
    await f.walkthrough.runCurrent();
    f.live.record(click(2), click(3));
    f.walkthrough.completeCurrent();
    expect(f.live.commands).toEqual([]);
    expect(f.live.primarySet).toEqual(["w_mail"]);
    expect(state(f).agenda[0]).toMatchObject({ status: "done", seqStart: 2, seqEnd: 3 });
    expect(state(f).currentIndex).toBe(1);
  });

  it("follows Live Mode: settling after acting finishes an auto step, needing the user marks it for repair", async () => {
    const f = await started();
    await f.walkthrough.runCurrent();
    f.live.act(click(1), click(2));
    expect(state(f).agenda[0]).toMatchObject({ status: "done", seqStart: 1, seqEnd: 2 });

    f.walkthrough.select(1);
    await f.walkthrough.runCurrent();
    f.live.setStatus("needs_user");
    expect(state(f).agenda[1].status).toBe("needs_repair");
  });

  it("a failed command keeps the error and marks the step for repair; a new run clears the error", async () => {
    const f = await started();
    f.live.failNext = "The model is not reachable.";
    await f.walkthrough.runCurrent();
    expect(state(f)).toMatchObject({ lastError: "The model is not reachable." });
    expect(state(f).agenda[0].status).toBe("needs_repair");
    await f.walkthrough.runCurrent();
    expect(state(f).lastError).toBeUndefined();
    expect(state(f).agenda[0].status).toBe("active");
  });

  it("changes the mode of pending steps only, and keeps the last step current at the end", async () => {
    const f = await started();
    f.walkthrough.select(2);
    f.walkthrough.completeCurrent();
    f.walkthrough.setMode(2, "ask");
    f.walkthrough.select(9);
    expect(state(f).currentIndex).toBe(2);
    expect(state(f).agenda[2]).toMatchObject({ status: "done", mode: "auto" });
  });

  it("sends a correction, ignoring a failed observation", async () => {
    const f = await started();
    await f.walkthrough.showMe("the Inbox folder");
    await f.walkthrough.showMe("");
    expect(f.live.commands).toEqual([
      'That was wrong. What should have happened: the Inbox folder. Propose and perform the corrected action for this step: "Open the mail". Resolve the target by its on-screen name, not by coordinates.',
      'That was wrong. Propose and perform the corrected action for this step: "Open the mail". Resolve the target by its on-screen name, not by coordinates.',
    ]);
    expect(state(f).agenda[0]).toMatchObject({ status: "active", note: "" });
    expect(state(f).editedIndexes).toEqual([0]);
  });
});

describe("editing the agenda", () => {
  it("inserts steps clamped to the agenda, renumbering indexes, edits and the current step", async () => {
    const f = await started();
    f.walkthrough.markParameter(2, "Invoice");
    f.walkthrough.select(2);
    f.walkthrough.insertStep(0, "", { manual: true });
    f.walkthrough.insertStep(99, "  Close the ledger ");
    f.walkthrough.insertStep(-5, "");
    const s = state(f);
    expect(s.agenda.map((step) => [step.index, step.description, step.mode, step.manual, step.inferred])).toEqual([
      [0, "New step", "auto", false, true],
      [1, "Open the mail", "auto", false, false],
      [2, "I do this manually", "user", true, true],
      [3, "Copy the invoice number", "auto", false, false],
      [4, "Type it into the ledger", "auto", false, false],
      [5, "Close the ledger", "auto", false, true],
    ]);
    expect(s.editedIndexes).toEqual([0, 2, 4, 5]);
    expect(s.currentIndex).toBe(4);
    expect(s.agenda[4].parameterLabel).toBe("Invoice");
  });

  it("edits: an empty text keeps the description, a done step returns to pending; verification points are no edit", async () => {
    const f = await started();
    f.walkthrough.completeCurrent();
    f.walkthrough.editStep(0, "   ");
    f.walkthrough.markVerificationPoint(1, true);
    f.walkthrough.markParameter(2, "Invoice");
    f.walkthrough.markParameter(2, "");
    const s = state(f);
    expect(s.agenda[0]).toMatchObject({ description: "Open the mail", status: "pending", edited: true });
    expect(s.agenda[1].verificationPoint).toBe(true);
    expect(s.agenda[2].parameterLabel).toBeUndefined();
    expect(s.editedIndexes).toEqual([0, 2]);
  });
});

describe("finishing", () => {
  it("saves the macro and plan, stores the plan and marks the candidate walked", async () => {
    const f = await started({ candidates: [candidate({ suggestedCadence: { kind: "daily" } as never })] });
    await f.walkthrough.runCurrent();
    f.live.act(click(1));
    await f.walkthrough.runCurrent(); // the same step again: a rejected attempt
    f.live.act(click(2));
    f.walkthrough.completeCurrent();
    f.walkthrough.markParameter(1, "Invoice number");
    await f.walkthrough.runCurrent();
    f.live.act(typing(3, "INV-1042"));
    f.walkthrough.completeCurrent();
    f.walkthrough.markVerificationPoint(1, true);
    await f.walkthrough.finish();

    expect(f.live.reviewName).toBe("Tailor · Invoice entry");
    expect(f.live.commitOptions).toEqual({
      includedSeqs: [2, 3],
      name: "Tailor · Invoice entry",
      saveNavigationNotes: true,
    });
    const [saved] = f.saved;
    expect(saved.steps.map((s) => [s.seq, s.action])).toEqual([
      [1, "click"],
      [2, "type"],
    ]);
    expect(saved.parameters).toEqual([
      {
        id: "param_1",
        label: "Invoice number",
        kind: "text",
        defaultValue: "INV-1042",
        occurrences: [{ stepSeq: 2, field: "text" }],
      },
    ]);
    const [plan] = f.plans;
    expect(plan.goal).toBe(candidate().goalText);
    expect(plan.metadata).toMatchObject({
      tailorCandidateId: "cand_1",
      source: "tailor",
      suggestedCadence: { kind: "daily" },
    });
    expect(plan.phases[0].failurePolicy).toBe("ask_user");
    expect(plan.phases[0].steps[1]).toMatchObject({
      id: "macro_2",
      taskCritical: true,
      outputCapture: { storageKey: "walk_verify_1" },
    });
    expect(f.walked).toEqual([["cand_1", saved.recordingId, plan.id, "hist_1", [1]]]);
    expect(f.timeline.at(-1)).toEqual({
      type: "walk",
      subjectId: "cand_1",
      outcome: "success",
      note: "walkthrough finished: 2 recorded steps, 1 edited",
    });
    expect(state(f)).toMatchObject({
      status: "finished",
      result: { recordingId: saved.recordingId, planId: plan.id, historyEntryId: "hist_1", planIssues: [] },
    });
  });

  it("a plan that fails validation still saves the macro and marks the candidate walked, without a plan id", async () => {
    const f = await started();
    f.live.record(typing(1, ""));
    await f.walkthrough.finish("  My invoice  ");
    expect(f.live.commitOptions?.name).toBe("My invoice");
    expect(f.saved).toHaveLength(1);
    expect(f.plans).toEqual([]);
    expect(f.walked).toEqual([["cand_1", "rec_1", undefined, undefined, []]]);
    expect(state(f).result?.planIssues).toEqual(["phase 1 step 1 type: type requires params.text"]);
    expect(f.timeline.at(-1)).toMatchObject({
      outcome: "needs_edit",
      note: "walkthrough finished: 1 recorded steps, 0 edited, 1 plan issue(s)",
    });
  });

  it("a manual step adds its masked secret and the plan takes the credential over", async () => {
    const f = await started();
    f.live.record(click(1), click(2));
    f.walkthrough.completeCurrent();
    f.walkthrough.completeCurrent();
    f.walkthrough.insertStep(1, "", { manual: true });
    await f.walkthrough.finish();
    expect(f.saved[0].steps.map((s) => s.params.secretRef)).toEqual([undefined, undefined, "secret_manual_1"]);
    expect(f.plans[0].phases[0].steps[2].params).toMatchObject({ masked: true, credentialTakeover: true });
  });

  it("without a walkthrough, or after it finished, there is nothing to finish", async () => {
    const f = walkFixture();
    await expect(f.walkthrough.finish()).rejects.toThrow("No walkthrough in progress.");
    const g = await started();
    await g.walkthrough.finish();
    await expect(g.walkthrough.finish()).rejects.toThrow("No walkthrough in progress.");
  });

  it("a failed finish keeps the walkthrough running with the error, and stops following Live Mode", async () => {
    const f = await started();
    await f.walkthrough.runCurrent();
    f.live.failCommit = "Disk full";
    await expect(f.walkthrough.finish()).rejects.toThrow("Disk full");
    expect(state(f)).toMatchObject({ status: "running", lastError: "Disk full" });
    f.live.act(click(1));
    expect(state(f).agenda[0].status).toBe("active");
    f.live.failCommit = null;
    await f.walkthrough.finish();
    expect(state(f).status).toBe("finished");
  });
});

describe("left-out attempts", () => {
  /** Steps: 1–3 done, 4–6 the step later skipped or rejected, 7–8 the next step; polish drops 2. */
  async function walkedWith(reject: (f: Awaited<ReturnType<typeof started>>) => Promise<void>) {
    const f = await started();
    f.live.polishDrops.add(2);
    await f.walkthrough.runCurrent();
    f.live.act(click(1), click(2), click(3));
    f.walkthrough.select(1);
    await f.walkthrough.runCurrent();
    f.live.record(click(4), click(5), click(6));
    await reject(f);
    return f;
  }

  it.each([
    [
      "a skipped step closes its range at the recorder's last step",
      async (f: Awaited<ReturnType<typeof started>>) => {
        f.walkthrough.skipCurrent();
        await f.walkthrough.runCurrent();
        f.live.act(click(7), click(8));
      },
    ],
    [
      "redo leaves the rejected attempt out",
      async (f: Awaited<ReturnType<typeof started>>) => {
        await f.walkthrough.redoCurrent();
        f.live.act(click(7), click(8));
      },
    ],
    [
      "show me leaves the wrong attempt out",
      async (f: Awaited<ReturnType<typeof started>>) => {
        await f.walkthrough.showMe("the Inbox folder");
        f.live.act(click(7), click(8));
      },
    ],
    [
      "re-running an edited done step leaves its first run out",
      async (f: Awaited<ReturnType<typeof started>>) => {
        f.walkthrough.completeCurrent();
        f.walkthrough.editStep(1, "Copy the number from the subject");
        f.walkthrough.select(1);
        await f.walkthrough.runCurrent();
        f.live.act(click(7), click(8));
      },
    ],
  ])("%s", async (_name, reject) => {
    const f = await walkedWith(reject);
    await f.walkthrough.finish();
    // Polished numbers: 1→1, 3→2, 4..8→3..7; recorder steps 4–6 are polished 3–5.
    expect(f.live.commitOptions?.includedSeqs).toEqual([1, 2, 6, 7]);
    expect(f.saved[0].steps).toHaveLength(4);
  });
});

describe("abort and dismiss", () => {
  it("abort stops Live Mode despite its failure, notes it once, shows aborted, then clears", async () => {
    const f = await started();
    const seen: (string | null)[] = [];
    f.walkthrough.subscribe((s) => seen.push(s?.status ?? null));
    f.walkthrough.abort();
    expect(f.live.stopped).toBe(1);
    expect(seen).toEqual(["running", "aborted", null]);
    expect(f.timeline.at(-1)).toEqual({
      type: "walk",
      subjectId: "cand_1",
      outcome: "aborted",
      note: "walkthrough aborted — nothing saved",
    });
    f.walkthrough.abort();
    expect(f.timeline.filter((e) => e.outcome === "aborted")).toHaveLength(1);
    expect(f.saved).toEqual([]);
  });

  it("dismiss clears a finished walkthrough but not a running one", async () => {
    const f = await started();
    f.walkthrough.dismiss();
    expect(state(f).status).toBe("running");
    await f.walkthrough.finish();
    f.walkthrough.dismiss();
    expect(f.walkthrough.getState()).toBeNull();
  });

  it("hands out copies: changing a snapshot changes nothing", async () => {
    const f = await started();
    state(f).agenda[0].description = "changed";
    expect(state(f).agenda[0].description).toBe("Open the mail");
  });
});
