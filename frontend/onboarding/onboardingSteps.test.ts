import { describe, expect, it } from "vitest";
import { ONBOARDING_STEPS, chooseGuidance } from "./onboardingSteps";

const prefs = (patch = {}) => ({ enabled: true, showFounderNote: true, welcomeSeen: true, steps: {}, ...patch });
const choose = (patch: Partial<Parameters<typeof chooseGuidance>[0]>) =>
  chooseGuidance({ frameActive: true, prefs: prefs(), activeContexts: new Set(), anchorPresent: () => true, ...patch });

describe("chooseGuidance", () => {
  it("shows nothing during the splash or with guidance off, and the welcome card first", () => {
    expect(choose({ frameActive: false })).toBeNull();
    expect(choose({ prefs: prefs({ enabled: false }) })).toBeNull();
    expect(choose({ prefs: prefs({ welcomeSeen: false }) })).toEqual({ kind: "welcome" });
  });

  it("without the welcome note, the first step whose anchor is on screen", () => {
    const present = new Set(["goal-input", "history-tab"]);
    const choice = choose({
      prefs: prefs({ welcomeSeen: false, showFounderNote: false }),
      anchorPresent: (a) => present.has(a),
    });
    expect(choice).toMatchObject({ kind: "step", step: { id: "define-goal" } });
  });

  it("a step with a context waits for it; steps with a status are passed over", () => {
    const present = (a: string) => a === "settings-tab-api_keys" || a === "settings-entry";
    expect(choose({ anchorPresent: present })).toMatchObject({ step: { id: "settings-entry" } });
    expect(choose({ anchorPresent: present, activeContexts: new Set(["settings-tab-api_keys"]) })).toMatchObject({
      step: { id: "settings-api-keys" },
    });
    const done = prefs({ steps: { "settings-entry": { status: "dismissed" } } });
    expect(choose({ anchorPresent: (a) => a === "settings-entry", prefs: done })).toBeNull();
    const seen = prefs({ steps: { "settings-entry": { status: "seen" } } });
    expect(choose({ anchorPresent: (a) => a === "settings-entry", prefs: seen })).toMatchObject({
      step: { id: "settings-entry" },
    });
  });

  it("over an open settings dialog, only the dialog's own steps", () => {
    expect(choose({ activeContexts: new Set(["settings-open"]) })).toBeNull();
    expect(choose({ activeContexts: new Set(["settings-open", "settings-tab-guidance"]) })).toMatchObject({
      step: { id: "settings-guidance" },
    });
  });

  it("holds all 19 steps with distinct ids, ascending priorities as listed", () => {
    expect(new Set(ONBOARDING_STEPS.map((s) => s.id)).size).toBe(19);
    const priorities = ONBOARDING_STEPS.map((s) => s.priority);
    expect([...priorities].sort((a, b) => a - b)).toEqual(priorities);
  });
});
