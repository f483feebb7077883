import { createContext, useContext, useEffect } from "react";
import { DEFAULT_ONBOARDING_PREFS, type OnboardingPrefs } from "../onboardingService";

export interface GuidanceApi {
  prefs: OnboardingPrefs;
  markCompleted(id: string): void;
  dismiss(id: string): void;
  replay(): void;
  setContextActive(name: string, active: boolean): void;
}

/** Outside the provider every call does nothing and guidance counts as off. */
export const GUIDANCE_OFF: GuidanceApi = {
  prefs: { ...DEFAULT_ONBOARDING_PREFS, enabled: false },
  markCompleted: () => undefined,
  dismiss: () => undefined,
  replay: () => undefined,
  setContextActive: () => undefined,
};

export const GuidanceContext = createContext<GuidanceApi>(GUIDANCE_OFF);

export function useGuidance(): GuidanceApi {
  return useContext(GuidanceContext);
}

/** Declares a guidance context active while the calling view is mounted (and `active` holds). */
export function useGuidanceContext(name: string | null, active = true): void {
  const { setContextActive } = useGuidance();
  useEffect(() => {
    if (!name || !active) return;
    setContextActive(name, true);
    return () => setContextActive(name, false);
  }, [name, active, setContextActive]);
}

/** The element carrying an anchor name; names come from the step table, quotes are escaped anyway. */
export const findAnchor = (anchor: string): HTMLElement | null =>
  document.querySelector<HTMLElement>(`[data-onboarding="${anchor.replace(/["\\]/g, "\\$&")}"]`);

/**
 * What a card beside the anchor keeps clear: what the anchor explains, named by its `aria-controls`
 * (a tab names its panel), and the elements whose ids its `data-onboarding-clear` lists (the row of
 * controls beside it).
 */
export const findAnchorContent = (anchor: Element): HTMLElement[] => {
  const ids = [
    anchor.getAttribute("aria-controls"),
    ...(anchor.getAttribute("data-onboarding-clear") ?? "").split(" "),
  ];
  return ids.flatMap((id) => {
    const element = id ? document.getElementById(id) : null;
    return element ? [element] : [];
  });
};
