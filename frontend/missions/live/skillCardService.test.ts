import { describe, expect, it, vi } from "vitest";
import { macroRecordingToMissionPlan } from "../../macros/macroPlan";
import type { MacroRecording } from "../../macros/macroRecording";
import { parseLlmJson } from "../../models/parseLlmJson";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import { distillSkill, skillFromDraft } from "../skills/skillDistiller";
import type { Skill } from "../skills/skillTypes";
import { CARD_PARSE_LABEL, type CardSession, SkillCardService, type StepVerdictName } from "./skillCardService";

const session: CardSession = {
  id: "live_1_abcdef",
  startedAt: 1,
  messages: [
    { role: "system", content: "Live session started." },
    ...["c1", "c2", "c3", "c4", "c5", "c6", "c7"].map((content) => ({ role: "user", content })),
  ],
};

const recording: MacroRecording = recordingOf(
  [
    recordedStep(
      1,
      "click",
      { type: "click", relX: 0.1, relY: 0.2 },
      { elementAnchor: { name: "To", controlType: "Edit" } },
    ),
    recordedStep(2, "type", { type: "type", text: "ann@example.com" }, { intentNote: "Task input — changes each run" }),
    recordedStep(3, "type", { type: "type", text: "Weekly report" }),
    recordedStep(4, "navigate", { url: "https://example.com/inbox" }),
    recordedStep(5, "type", { type: "type", text: "hello ${name}" }),
    recordedStep(6, "type", { type: "type", text: "", masked: true, secretRef: "secret_1" }),
    recordedStep(
      7,
      "click",
      { type: "click", relX: 0.9, relY: 0.9 },
      {
        elementAnchor: { name: "Send", controlType: "Button" },
        verify: {
          postconditions: [
            { kind: "element_exists", name: "Sent" },
            { kind: "title_contains", expected: "Inbox" },
          ],
        },
        requiresApproval: true,
      },
    ),
  ],
  { recordingId: "rec_live", displayName: "Live · send the mail", schemaVersion: 5, source: "live" },
);

function harness(reply: unknown) {
  const prompts: string[] = [];
  const labels: string[] = [];
  const saved: Skill[] = [];
  const upserted: MacroRecording[] = [];
  const distill = vi.fn(distillSkill);
  const service = new SkillCardService({
    model: {
      generateContent: async (prompt) => {
        prompts.push(prompt);
        return typeof reply === "string" ? reply : JSON.stringify(reply);
      },
    },
    parse: (text, label) => {
      labels.push(label);
      return parseLlmJson(text, label);
    },
    toPlan: (r, goal) => macroRecordingToMissionPlan(r, goal, { newId: () => "plan_live" }),
    distill: (plan, trace, options) => distill(plan, trace, options),
    skillFromDraft: (draft) => skillFromDraft(draft, () => 5),
    skills: { save: (skill) => (saved.push(skill), skill) },
    recordings: { upsertRecording: (r) => upserted.push(r) },
    now: () => 5,
  });
  return { service, prompts, labels, saved, upserted, distill };
}

const candidate = (stepSeq: number, extra: Record<string, unknown> = {}) => ({ stepSeq, field: "text", ...extra });

describe("SkillCardService.draftSkillCard", () => {
  it("keeps only candidates on the recording's literals, with clean unique ids and no secret default", async () => {
    const { service, labels } = harness({
      suggestedName: "Send the weekly mail",
      candidateParameters: [
        candidate(2, { id: "Query", label: "Recipient", kind: "text" }),
        candidate(3, { id: "query", kind: "calendar" }),
        candidate(5, { id: "greeting" }),
        candidate(6, { id: "password", kind: "secret" }),
        candidate(1, { id: "to_field" }),
        candidate(99, { id: "ghost" }),
        { stepSeq: 4, field: "url", label: "Inbox URL!", kind: "url" },
        { stepSeq: 3, field: "text", id: "Weekly Subject Line With A Very Long Name Indeed", kind: "secret" },
      ],
    });
    const card = await service.draftSkillCard(session, recording);
    expect(labels).toEqual([CARD_PARSE_LABEL]);
    expect(card.suggestedName).toBe("Send the weekly mail");
    expect(card.candidateParameters).toEqual([
      { id: "query", label: "Recipient", kind: "text", stepSeq: 2, field: "text", defaultValue: "ann@example.com" },
      { id: "query_2", label: "query_2", kind: "text", stepSeq: 3, field: "text", defaultValue: "Weekly report" },
      {
        id: "inbox_url",
        label: "Inbox URL!",
        kind: "url",
        stepSeq: 4,
        field: "url",
        defaultValue: "https://example.com/inbox",
      },
      {
        id: "weekly_subject_line_with_a_very_",
        label: "weekly_subject_line_with_a_very_",
        kind: "secret",
        stepSeq: 3,
        field: "text",
      },
    ]);
  });

  it.each([
    ["a quoted text", '"Send mail"'],
    ["a list", [{ suggestedName: "x" }]],
    ["an object without candidates", { candidateParameters: "query" }],
  ])("answers the defaults and no candidates for %s", async (_name, reply) => {
    const { service } = harness(reply);
    const card = await service.draftSkillCard(session, recording);
    expect(card).toEqual({
      suggestedName: "Live · send the mail",
      description: 'Recorded live workflow "Live · send the mail".',
      whenToUse: "When repeating the demonstrated workflow.",
      verificationSummary: "1 of 7 steps carry harvested postconditions (2 checks).",
      candidateParameters: [],
    });
  });

  it("shows the model the last six commands, the steps and only the eligible literals", async () => {
    const { service, prompts } = harness({});
    await service.draftSkillCard(session, recording);
    const prompt = prompts[0];
    expect(prompt.startsWith("You are drafting a reusable SKILL CARD from a live desktop demonstration")).toBe(true);
    expect(prompt).not.toContain("- c1\n");
    expect(prompt).toContain("- c2\n- c3\n- c4\n- c5\n- c6\n- c7\n");
    expect(prompt).toContain('1. click 10%,20% on "To"');
    expect(prompt).toContain('7. click 90%,90% on "Send" [2 postconditions] [requires approval]');
    expect(prompt).toContain("Verification: 1 of 7 steps carry harvested UIA postconditions (2 checks total).");
    expect(prompt).toContain(
      '- stepSeq=2 field="text" value="ann@example.com" intent="Task input — changes each run"\n- stepSeq=3 field="text" value="Weekly report"\n- stepSeq=4 field="url" value="https://example.com/inbox"\n',
    );
    expect(prompt).not.toContain("stepSeq=5");
    expect(prompt).not.toContain("stepSeq=6");
  });

  it("passes a reply without JSON and a model failure to the caller", async () => {
    const { service } = harness("I think the name should be Send mail.");
    await expect(service.draftSkillCard(session, recording)).rejects.toThrow(
      "Could not parse JSON (liveSkillDraft.card)",
    );
    const failing = new SkillCardService({
      ...(service as unknown as { deps: ConstructorParameters<typeof SkillCardService>[0] }).deps,
      model: { generateContent: async () => Promise.reject(new Error("quota exceeded")) },
    });
    await expect(failing.draftSkillCard(session, recording)).rejects.toThrow("quota exceeded");
  });
});

describe("SkillCardService.createDraftSkill", () => {
  async function drafted(chosen: string[], verdicts: Record<number, StepVerdictName>) {
    const h = harness({
      candidateParameters: [candidate(2, { id: "recipient" }), candidate(3, { id: "password", kind: "secret" })],
    });
    const card = await h.service.draftSkillCard(session, recording);
    const skill = await h.service.createDraftSkill(card, recording, session, chosen, verdicts);
    return { ...h, skill };
  }

  it("binds the chosen literals, marks the skill pending and names its sources everywhere", async () => {
    const { skill, saved, upserted } = await drafted(["recipient", "password"], {});
    expect(saved).toEqual([skill]);
    expect(skill.verificationPending).toBe(true);
    expect([skill.sourceRecordingId, skill.sourceLiveSessionId]).toEqual(["rec_live", "live_1_abcdef"]);
    expect(skill.provenance.length).toBe(7);
    for (const entry of skill.provenance)
      expect(entry).toMatchObject({ sourceRecordingId: "rec_live", sourceLiveSessionId: "live_1_abcdef" });
    const steps = skill.plan.phases[0].steps;
    expect(steps.find((s) => s.id === "macro_2")?.params.text).toBe("${recipient}");
    expect(steps.find((s) => s.id === "macro_3")?.params.text).toBe("${password}");
    expect(skill.parameters).toEqual([
      {
        id: "recipient",
        label: "recipient",
        kind: "text",
        source: { phaseId: "phase_recorded_macro", stepId: "macro_2", paramPath: "text" },
        defaultValue: "ann@example.com",
      },
      {
        id: "password",
        label: "password",
        kind: "text",
        source: { phaseId: "phase_recorded_macro", stepId: "macro_3", paramPath: "text" },
        defaultValue: "",
      },
    ]);
    expect(JSON.stringify(skill.parameters)).not.toContain("Weekly report");
    const [stored] = upserted;
    expect(stored.schemaVersion).toBe(6);
    expect(stored.parameters).toEqual([
      {
        id: "recipient",
        label: "recipient",
        kind: "text",
        defaultValue: "ann@example.com",
        occurrences: [{ stepSeq: 2, field: "text" }],
      },
      { id: "password", label: "password", kind: "secret", occurrences: [{ stepSeq: 3, field: "text" }] },
    ]);
  });

  it("without verdicts distils a second time with every unverified critical step waived", async () => {
    const { distill, skill } = await drafted([], {});
    expect(distill).toHaveBeenCalledTimes(2);
    const waived = [...(distill.mock.calls[1][2]?.waivedStepIds ?? [])];
    expect(waived.length).toBeGreaterThan(0);
    expect(skill.provenance.filter((p) => p.verificationWaived).map((p) => p.stepId)).toEqual(waived);
    expect(distill.mock.calls[0][2]).toMatchObject({ extractParams: false, policy: "standard" });
  });

  it("takes the session's verdicts into the baseline, so a fully verified session distils once", async () => {
    const all = Object.fromEntries(recording.steps.map((s) => [s.seq, "verified" as const]));
    const { distill, skill, upserted } = await drafted([], all);
    expect(distill).toHaveBeenCalledTimes(1);
    expect(skill.baselineTrace.steps.map((s) => s.verification)).toEqual(
      recording.steps.map(() => ({ verdict: "verified", method: "element_state" })),
    );
    expect(upserted).toEqual([]);
  });
});
