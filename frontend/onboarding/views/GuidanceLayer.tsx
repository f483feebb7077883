import { type ReactNode, useCallback, useEffect, useMemo, useState } from "react";
import { useService } from "../../ui/useService";
import type { OnboardingService } from "../onboardingService";
import { type GuidanceChoice, chooseGuidance } from "../onboardingSteps";
import { Coachmark } from "./Coachmark";
import { type GuidanceApi, GuidanceContext, findAnchor } from "./guidanceContext";
import { WelcomeCard } from "./WelcomeCard";

export type GuidanceService = Pick<
  OnboardingService,
  "ensureLoaded" | "getPrefs" | "subscribe" | "markSeen" | "markCompleted" | "dismiss" | "setWelcomeSeen" | "replay"
>;

/**
 * Counts page changes, at most once per frame: the choice of step looks at which anchors exist,
 * and a burst of mutations must cost one look, not one per mutation.
 */
function usePageChanges(enabled: boolean): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    let pending = 0;
    const observer = new MutationObserver(() => {
      if (pending) return;
      pending = requestAnimationFrame(() => {
        pending = 0;
        setTick((t) => t + 1);
      });
    });
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ["data-onboarding"],
    });
    return () => {
      observer.disconnect();
      if (pending) cancelAnimationFrame(pending);
    };
  }, [enabled]);
  return tick;
}

function sameChoice(a: GuidanceChoice, b: GuidanceChoice): boolean {
  if (a === null || b === null) return a === b;
  if (a.kind !== b.kind) return false;
  return a.kind === "welcome" || (b.kind === "step" && a.step.id === b.step.id);
}

export function GuidanceLayer({
  service,
  frameActive,
  onOpenSettings,
  children,
}: {
  service: GuidanceService;
  frameActive: boolean;
  onOpenSettings: () => void;
  children: ReactNode;
}) {
  useEffect(() => void service.ensureLoaded(), [service]);
  const prefs = useService(service.subscribe, () => service.getPrefs());
  const [contexts, setContexts] = useState<ReadonlyMap<string, number>>(new Map());
  const setContextActive = useCallback((name: string, active: boolean) => {
    setContexts((current) => {
      const next = new Map(current);
      const count = (next.get(name) ?? 0) + (active ? 1 : -1);
      if (count > 0) next.set(name, count);
      else next.delete(name);
      return next;
    });
  }, []);
  const api: GuidanceApi = useMemo(
    () => ({
      prefs,
      markCompleted: (id) => void service.markCompleted(id),
      dismiss: (id) => void service.dismiss(id),
      replay: () => void service.replay(),
      setContextActive,
    }),
    [prefs, service, setContextActive],
  );
  const watching = frameActive && prefs.enabled;
  const tick = usePageChanges(watching);
  // Chosen after each commit, when the anchors of the views just drawn are in the page.
  const [choice, setChoice] = useState<GuidanceChoice>(null);
  useEffect(() => {
    const next = chooseGuidance({
      frameActive,
      prefs,
      activeContexts: new Set(contexts.keys()),
      anchorPresent: (anchor) => findAnchor(anchor) !== null,
    });
    // The same choice keeps its object, so a page change that alters nothing re-renders nothing.
    setChoice((current) => (sameChoice(current, next) ? current : next));
  }, [frameActive, prefs, contexts, tick]);
  const stepId = choice?.kind === "step" ? choice.step.id : null;
  useEffect(() => {
    if (stepId) void service.markSeen(stepId);
  }, [stepId, service]);

  return (
    <GuidanceContext.Provider value={api}>
      {children}
      {choice?.kind === "welcome" && (
        <WelcomeCard
          onClose={() => void service.setWelcomeSeen()}
          onSettings={() => {
            void service.setWelcomeSeen();
            onOpenSettings();
          }}
        />
      )}
      {choice?.kind === "step" && (
        <Coachmark
          key={choice.step.id}
          step={choice.step}
          density={prefs.density}
          pageTick={tick}
          onPrimary={() => {
            void service.markCompleted(choice.step.id);
            if (choice.step.id === "settings-entry") onOpenSettings();
          }}
          onSecondary={() => void service.dismiss(choice.step.id)}
        />
      )}
    </GuidanceContext.Provider>
  );
}
