import { describe, expect, it } from "vitest";
import { mailPlan, plan, skillOf, traceOf } from "../skills/skill.testkit";
import type { SkillDraft } from "../skills/skillTypes";
import { provenanceLine, searchSkills, skillFromReview } from "./skillsPanelModel";

describe("searchSkills", () => {
  const named = (name: string, goal = "") => skillOf(plan([], { goal }), { name });
  const four = [
    named("Mail bob"),
    named("Weekly report", "send the numbers to finance"),
    named("Backup"),
    named("Mail carol"),
  ];

  it.each<[string, string[]]>([
    ["mail", ["Mail bob", "Mail carol"]],
    ["MAIL carol", ["Mail carol"]],
    ["finance weekly", ["Weekly report"]],
    ["mail finance", []],
    ["   ", ["Mail bob", "Weekly report", "Backup", "Mail carol"]],
  ])("%j keeps %j: every word must occur in the name or the goal", (query, names) => {
    expect(searchSkills(four, query).map((s) => s.name)).toEqual(names);
  });

  it("does not filter three skills or fewer", () => {
    expect(searchSkills(four.slice(0, 3), "backup")).toHaveLength(3);
  });
});

describe("skillFromReview", () => {
  const source = mailPlan();
  const templated = structuredClone(source);
  templated.phases[0].steps[0].params.text = "${recipient}";
  // The check that followed the parameter when it was bound.
  templated.phases[0].steps[0].verify = {
    tier: "auto",
    postconditions: [{ kind: "element_value", expected: "${recipient}", stability: "high" }],
  };
  const checked = (skill: { plan: typeof templated }) =>
    skill.plan.phases[0].steps[0].verify?.postconditions.map((c) => c.expected);
  const draft: SkillDraft = {
    name: "Mail",
    plan: templated,
    parameters: [
      {
        id: "recipient",
        label: "Recipient",
        kind: "text",
        source: { phaseId: "ph1", stepId: "s1", paramPath: "text" },
        defaultValue: "bob",
      },
    ],
    provenance: [{ stepId: "s2", phaseId: "ph1", baselineSuccess: true, baselineVerdict: "unverifiable" }],
    baselineTrace: traceOf(source),
    distilledFromPlanId: source.id,
    verificationPolicy: "standard",
    verificationPending: false,
  };
  const review = (included: boolean) => ({
    name: "  ",
    policy: "strict" as const,
    waived: new Set(["s2"]),
    parameters: [{ ...draft.parameters[0], included, label: "To", defaultValue: "carol" }],
  });

  it("puts an excluded parameter back as its edited default literal", () => {
    const skill = skillFromReview(draft, review(false), () => 50);
    expect(skill.parameters).toEqual([]);
    expect(skill.plan.phases[0].steps[0].params.text).toBe("carol");
    expect(checked(skill)).toEqual(["carol"]);
    expect(skill).toMatchObject({ name: "Mail", verificationPolicy: "strict", createdAt: 50 });
    expect(skill.provenance[0].verificationWaived).toBe(true);
    // The draft stays as it was.
    expect(draft.plan.phases[0].steps[0].params.text).toBe("${recipient}");
    expect(checked(draft)).toEqual(["${recipient}"]);
  });

  it("keeps an included parameter with its edited label and default", () => {
    const skill = skillFromReview(draft, review(true), () => 50);
    expect(skill.parameters).toEqual([{ ...draft.parameters[0], label: "To", defaultValue: "carol" }]);
    expect(skill.plan.phases[0].steps[0].params.text).toBe("${recipient}");
    expect(checked(skill)).toEqual(["${recipient}"]);
  });
});

describe("provenanceLine", () => {
  it.each([
    [{ stepId: "s1", phaseId: "p", baselineSuccess: true, baselineVerdict: "verified" as const }, "s1: unanchored"],
    [
      {
        stepId: "s2",
        phaseId: "p",
        resolutionMethod: "dwm_fingerprint" as const,
        locationId: "loc_mail_window_1",
        learnedWaitMs: 1500,
        baselineSuccess: false,
        baselineVerdict: "failed" as const,
      },
      "s2: dwm_fingerprint · loc_mail_w · wait 1500ms · ⚠ failed in baseline",
    ],
  ])("%j", (entry, line) => {
    expect(provenanceLine(entry)).toBe(line);
  });
});
