import { describe, expect, it } from "vitest";
import type { MacroStep } from "../../macros/macroRecording";
import type { Postcondition } from "../../plan/planTypes";
import { recordedStep, recordingOf } from "../../testing/macroRecordingFixture";
import { ScriptedModel } from "../../testing/scriptedModel";
import { checksFollowParameter } from "./parameterChecks";
import { bindParameters } from "./skillBinding";
import { distillSkill, skillFromDraft } from "./skillDistiller";
import { liveDraftSkill, phase, plan, step, traceOf } from "./skill.testkit";
import type { Skill } from "./skillTypes";

type Check = [kind: string, expected: string];
const checks = (list: Check[]) => ({
  tier: "recorded",
  postconditions: list.map(([kind, expected]): Postcondition => ({ kind, expected, stability: "high" })),
});
const checksOf = (skill: Pick<Skill, "plan">) =>
  skill.plan.phases[0].steps[0].verify?.postconditions.map((c) => [c.kind, c.expected]);

interface Case {
  name: string;
  action: "type" | "navigate";
  field: "text" | "url";
  literal: string;
  recorded: Check[];
  /** The checks the skill stores; undefined when none is left. */
  stored: Check[] | undefined;
  /** The checks of a replay that binds "Monthly summary" (or the new address). */
  replay: Check[] | undefined;
  secret?: boolean;
}

const NEW_VALUE = { text: "Monthly summary", url: "https://reports.example.com/monthly" };

const cases: Case[] = [
  {
    name: "a typed literal's value check expects the parameter",
    action: "type",
    field: "text",
    literal: "Weekly report",
    recorded: [
      ["foreground_fingerprint", "fp_mail"],
      ["element_value", "Weekly report"],
    ],
    stored: [
      ["foreground_fingerprint", "fp_mail"],
      ["element_value", "${title}"],
    ],
    replay: [
      ["foreground_fingerprint", "fp_mail"],
      ["element_value", "Monthly summary"],
    ],
  },
  {
    name: "a check whose text holds the literal follows it there",
    action: "type",
    field: "text",
    literal: "Weekly report",
    recorded: [["window_title_contains", "Weekly report draft"]],
    stored: [["window_title_contains", "${title} draft"]],
    replay: [["window_title_contains", "Monthly summary draft"]],
  },
  {
    name: "a check on other text stays as it was, also where the literal is only part of a word",
    action: "type",
    field: "text",
    literal: "Weekly report",
    recorded: [
      ["window_title_contains", "Biweekly reports"],
      ["window_title_contains", "Drafts"],
    ],
    stored: [
      ["window_title_contains", "Biweekly reports"],
      ["window_title_contains", "Drafts"],
    ],
    replay: [
      ["window_title_contains", "Biweekly reports"],
      ["window_title_contains", "Drafts"],
    ],
  },
  {
    name: "a navigation's host-and-path check is dropped, its title check kept",
    action: "navigate",
    field: "url",
    literal: "https://reports.example.com/weekly",
    recorded: [
      ["url_contains", "reports.example.com/weekly"],
      ["window_title_contains", "Reports"],
    ],
    stored: [["window_title_contains", "Reports"]],
    replay: [["window_title_contains", "Reports"]],
  },
  {
    name: "a check expecting the whole address expects the parameter",
    action: "navigate",
    field: "url",
    literal: "https://reports.example.com/weekly",
    recorded: [["url_contains", "https://reports.example.com/weekly"]],
    stored: [["url_contains", "${title}"]],
    replay: [["url_contains", "https://reports.example.com/monthly"]],
  },
  {
    name: "a step whose only check is dropped keeps no check",
    action: "navigate",
    field: "url",
    literal: "https://reports.example.com/weekly?week=12",
    recorded: [["url_contains", "reports.example.com/weekly"]],
    stored: undefined,
    replay: undefined,
  },
];

/** Live Mode's draft skill: the card binds the literal, no second run. */
async function liveSkill(c: Case): Promise<Skill> {
  const params: MacroStep["params"] = c.action === "type" ? { type: "type", text: c.literal } : { url: c.literal };
  const recording = recordingOf([recordedStep(1, c.action, params, { verify: checks(c.recorded) as never })], {
    recordingId: "rec_live",
  });
  return liveDraftSkill(recording, { stepSeq: 1, field: c.field, id: "title", kind: c.secret ? "secret" : "text" });
}

/** `distillSkill`'s parameter pass over a plan that carries the checks (a replayed recording's plan). */
async function distilledSkill(c: Case): Promise<Skill> {
  const source = plan([phase("ph1", [step("s1", c.action, { [c.field]: c.literal }, { verify: checks(c.recorded) })])]);
  const model = new ScriptedModel([
    JSON.stringify({ items: [{ stepId: "s1", field: c.field, isParameter: true, label: "title" }] }),
  ]);
  const { draft } = await distillSkill(source, traceOf(source), {}, { model });
  return skillFromDraft(draft, () => 5);
}

describe.each([
  ["Live Mode's draft skill", liveSkill],
  ["a distilled skill", distilledSkill],
])("%s: the check follows the parameter", (_road, make) => {
  it.each(cases)("$name", async (c) => {
    const skill = await make(c);
    expect(skill.parameters.map((p) => [p.id, p.defaultValue])).toEqual([["title", c.literal]]);
    expect(checksOf(skill)).toEqual(c.stored);
    expect(checksOf({ plan: bindParameters(skill, { title: NEW_VALUE[c.field] }) })).toEqual(c.replay);
    // Without a value the default is bound, so the replay checks the baseline's literal again.
    expect(checksOf({ plan: bindParameters(skill, {}) })).toEqual(
      c.stored?.map(([kind, expected]) => [kind, expected.replaceAll("${title}", c.literal)]),
    );
  });
});

describe("checks over generated texts", () => {
  it("bound back to the literal, every check reads as recorded, and no stored check holds the literal whole", () => {
    const alphabet = ["a", "B", "3", "é", ".", "*", "+", "?", "(", ")", "[", "]", "|", "\\", "-", "/", " "];
    for (const seed of [3, 11, 97, 2024, 65537]) {
      let state = seed;
      const next = (below: number) => (state = (state * 1103515245 + 12345) % 2147483648) % below;
      const word = (min: number, max: number) =>
        Array.from({ length: min + next(max - min + 1) }, () => alphabet[next(alphabet.length)]).join("");
      for (let round = 0; round < 40; round++) {
        const literal = `${word(0, 3).trim()}x${word(0, 3).trim()}`;
        const pieces = Array.from({ length: 1 + next(3) }, () => [literal, ` ${literal} `, word(0, 5)][next(3)]);
        const recorded = pieces.join(word(0, 2));
        const target = step(
          "s1",
          "type",
          { text: "${p}" },
          {
            verify: checks([
              ["window_title_contains", recorded],
              ["element_value", literal],
            ]),
          },
        );
        checksFollowParameter(target, { id: "p", literal });
        const where = `seed ${seed}, round ${round}: ${JSON.stringify([literal, recorded])}`;
        const stored = target.verify!.postconditions.map((c) => c.expected as string);
        expect(stored[1], where).toBe("${p}");
        const standing = new RegExp(
          `(?<![\\p{L}\\p{N}])${literal.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![\\p{L}\\p{N}])`,
          "u",
        );
        expect(standing.test(stored[0]), where).toBe(false);
        const skill = {
          id: "skill_g",
          name: "g",
          plan: plan([phase("ph1", [target])]),
          parameters: [{ id: "p", label: "p", kind: "text", source: {}, defaultValue: literal }],
        } as never;
        expect(checksOf({ plan: bindParameters(skill, {}) }), where).toEqual([
          ["window_title_contains", recorded],
          ["element_value", literal],
        ]);
      }
    }
  });
});

describe("the checks of a bound literal", () => {
  it("survive entries that are no check: the parameter pass still binds and the real checks follow", async () => {
    const source = plan([
      phase("ph1", [
        step(
          "s1",
          "type",
          { text: "Weekly report" },
          {
            verify: {
              tier: "recorded",
              postconditions: [null, 7, { kind: "element_value", expected: "Weekly report", stability: "high" }],
            } as never,
          },
        ),
      ]),
    ]);
    const model = new ScriptedModel([
      JSON.stringify({ items: [{ stepId: "s1", field: "text", isParameter: true, label: "title" }] }),
    ]);
    const { draft } = await distillSkill(source, traceOf(source), {}, { model });
    const skill = skillFromDraft(draft, () => 5);
    expect(skill.parameters.map((p) => p.id)).toEqual(["title"]);
    expect(checksOf(skill)).toEqual([["element_value", "${title}"]]);
  });

  it("drop a secret's checks on the distillation road too, keeping no default of it", async () => {
    const source = plan([
      phase("ph1", [
        step(
          "s1",
          "type",
          { text: "hunter2", masked: true },
          {
            verify: checks([
              ["foreground_fingerprint", "fp_login"],
              ["element_value", "hunter2"],
              ["window_title_contains", "Signed in as hunter2"],
            ]),
          },
        ),
      ]),
    ]);
    const model = new ScriptedModel([
      JSON.stringify({ items: [{ stepId: "s1", field: "text", isParameter: true, label: "title" }] }),
    ]);
    const { draft } = await distillSkill(source, traceOf(source), {}, { model });
    const skill = skillFromDraft(draft, () => 5);
    expect(checksOf(skill)).toEqual([["foreground_fingerprint", "fp_login"]]);
    expect(skill.parameters.map((p) => [p.id, p.defaultValue])).toEqual([["title", ""]]);
    expect(JSON.stringify(skill.plan)).not.toContain("hunter2");
  });

  it("drop a check on a secret rather than put the secret into it", async () => {
    const skill = await liveSkill({
      ...cases[0],
      literal: "hunter2",
      recorded: [
        ["foreground_fingerprint", "fp_login"],
        ["element_value", "hunter2"],
      ],
      secret: true,
    } as Case);
    expect(skill.parameters.map((p) => [p.id, p.defaultValue])).toEqual([["title", ""]]);
    expect(checksOf(skill)).toEqual([["foreground_fingerprint", "fp_login"]]);
  });
});
