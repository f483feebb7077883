import { useState } from "react";
import type { GuidanceDensity, OnboardingPrefs } from "../../onboarding/onboardingService";
import { useService } from "../../ui/useService";
import { ONBOARDING_REPLAY_EVENT } from "../frameModel";
import type { SettingsSectionProps } from "./sectionProps";

export const REPLAY_CLOSE_MS = 320;
const RESET_SHOWN_MS = 1600;

const JOURNEY: [stepId: string, label: string][] = [
  ["track-window", "Tracked a window"],
  ["define-goal", "Wrote a goal"],
  ["review-plan", "Reviewed a plan"],
  ["run-mission", "Ran a mission"],
  ["workspace-artifacts", "Opened the workspace"],
];

function journeyWord(prefs: OnboardingPrefs, id: string): string {
  switch (prefs.steps[id]?.status) {
    case "completed":
      return "reached";
    case "dismissed":
      return "skipped";
    case "seen":
      return "in progress";
    default:
      return "not yet";
  }
}

const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";

/** Guidance preferences: saved at once by the onboarding service, not by "Save Settings". */
export function GuidanceTab({ services, close }: SettingsSectionProps) {
  const onboarding = services.onboarding;
  const prefs = useService(onboarding.subscribe, () => onboarding.getPrefs());
  const [restarting, setRestarting] = useState(false);
  const [reset, setReset] = useState(false);
  const replay = async () => {
    setRestarting(true);
    await onboarding.replay();
    window.dispatchEvent(new Event(ONBOARDING_REPLAY_EVENT));
    services.setTimeout(close, REPLAY_CLOSE_MS);
  };
  const resetDismissed = async () => {
    await onboarding.resetDismissed();
    setReset(true);
    services.setTimeout(() => setReset(false), RESET_SHOWN_MS);
  };
  const toggle = (label: string, text: string, checked: boolean, onChange: (on: boolean) => void) => (
    <label className="flex items-start gap-2 text-xs">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        {label}
        <span className="block text-zinc-500">{text}</span>
      </span>
    </label>
  );
  return (
    <div className="space-y-4">
      <p className="text-xs text-zinc-400">
        Halyx points at the next useful action as you move across screens. Turn it off, change how much it shows, or
        replay the tour from the start. Nothing about your usage is sent anywhere.
      </p>
      <section className="space-y-2 rounded border border-zinc-800 p-3">
        {toggle(
          "Show guidance",
          "Master switch for all in-product coachmarks and welcome notes.",
          prefs.enabled,
          (on) => void onboarding.updatePrefs({ enabled: on }),
        )}
        {toggle(
          "Show welcome note",
          "The short hello card the first time you open Halyx. Off skips it on next install.",
          prefs.showFounderNote,
          (on) => void onboarding.updatePrefs({ showFounderNote: on }),
        )}
        <div className="text-xs">
          <div>Guidance density</div>
          <div className="mt-1 flex gap-2">
            {(["minimal", "standard", "verbose"] as GuidanceDensity[]).map((density) => (
              <button
                key={density}
                type="button"
                disabled={!prefs.enabled}
                aria-pressed={prefs.density === density}
                className={`${button} ${prefs.density === density ? "border-teal-500" : ""}`}
                onClick={() => void onboarding.updatePrefs({ density })}
              >
                {density}
              </button>
            ))}
          </div>
          <p className="mt-1 text-zinc-500">Minimal shows the title only; verbose opens the details by default.</p>
        </div>
      </section>
      <section className="space-y-2 rounded border border-zinc-800 p-3 text-xs">
        <h3 className="text-sm font-semibold">Replay onboarding</h3>
        <button type="button" id="replay-tour" className={button} disabled={restarting} onClick={() => void replay()}>
          {restarting ? "Restarting…" : "Replay tour"}
        </button>
        <h3 className="pt-2 text-sm font-semibold">Reset "don't show again"</h3>
        <button type="button" className={button} onClick={() => void resetDismissed()}>
          {reset ? "Re-enabled" : "Reset dismissed"}
        </button>
        <p className="text-zinc-500">
          Re-enables tips you dismissed without finishing. Completed steps stay completed.
        </p>
      </section>
      <section className="space-y-1 rounded border border-zinc-800 p-3 text-xs">
        <h3 className="text-sm font-semibold">Activation summary</h3>
        <p className="text-zinc-500">Where you are in the first-run journey. Local only — nothing is sent.</p>
        <ul>
          {JOURNEY.map(([id, label]) => (
            <li key={id} className="flex justify-between">
              <span>{label}</span>
              <span data-journey={id} className="text-zinc-400">
                {journeyWord(prefs, id)}
              </span>
            </li>
          ))}
        </ul>
      </section>
    </div>
  );
}
