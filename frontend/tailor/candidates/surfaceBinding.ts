// Binding surfaces to windows: which open windows fit a surface, best first, and how the bound
// windows reach the steps of a compiled plan.

import type { MissionPhase, MultiWindowMissionPlan } from "../../plan/planTypes";
import type { OrgEntity } from "../orgModel/orgModelTypes";
import { normaliseSystemName } from "../synthesis/names";
import type { DesktopWorldState } from "../../worldModel/worldState";
import { isBound, surfaceName } from "./candidateSurfaces";
import type { BindingCandidate, CandidateSurface } from "./candidateTypes";

/** A tracked window as the desktop automation service lists it. */
export interface OpenWindow {
  id: string;
  title: string;
  process_name: string;
}

const hostLabel = (origin: string) => {
  try {
    return (
      new URL(origin).hostname
        .toLowerCase()
        .replace(/^www\./, "")
        .split(".")[0] ?? ""
    );
  } catch {
    return "";
  }
};

const processStem = (name: string) =>
  name
    .toLowerCase()
    .replace(/\.exe$/, "")
    .trim();

export function rankBindingCandidates(
  surface: CandidateSurface,
  entities: readonly OrgEntity[],
  windows: readonly OpenWindow[],
  world: Pick<DesktopWorldState, "locations" | "entities">,
): BindingCandidate[] {
  const system = entities.find((entity) => entity.id === surface.systemEntityId);
  const linkedPrograms = new Set(system?.dwmLinks?.programIds ?? []);
  const programOfLocation = new Map<string, string>();
  for (const entity of world.entities)
    if (entity.type === "program") for (const location of entity.locations) programOfLocation.set(location, entity.id);
  const siteLabels = (system?.dwmLinks?.siteOrigins ?? []).map(hostLabel).filter((label) => label !== "");
  const name = normaliseSystemName(surfaceName(surface));
  const ranked: BindingCandidate[] = [];
  for (const window of windows) {
    if (!window.id.startsWith("native_")) continue;
    const title = window.title.toLowerCase();
    const process = processStem(window.process_name);
    const locations = world.locations.filter((location) => location.lastNativeWindowId === window.id);
    const reasons: [string, number][] = [];
    if (locations.some((location) => linkedPrograms.has(programOfLocation.get(location.id) ?? "")))
      reasons.push(["DWM program", 0.6]);
    if (siteLabels.some((label) => title.includes(label))) reasons.push(["DWM site", 0.5]);
    if (name && (title.includes(name) || process.includes(name) || (process.length >= 4 && name.includes(process))))
      reasons.push(["title/process match", 0.4]);
    for (const alias of system?.aliases ?? [])
      if (alias.trim() && title.includes(alias.trim().toLowerCase())) reasons.push(["alias in title", 0.2]);
    if (locations.length > 0) reasons.push(["known location", 0.05]);
    const candidate: BindingCandidate = {
      windowId: window.id,
      title: window.title,
      process: window.process_name,
      via: reasons[0]?.[0] ?? "",
      score: Math.round(reasons.reduce((sum, [, score]) => sum + score, 0) * 100) / 100,
    };
    if (locations[0]) candidate.locationId = locations[0].id;
    ranked.push(candidate);
  }
  return ranked.sort((a, b) => b.score - a.score);
}

/** A binding choice as its menu lists it: the window, its process, and why it ranks where it does. */
export function bindingOptionLabel(option: Pick<BindingCandidate, "title" | "process" | "via">): string {
  const window = [option.title.trim(), option.process.trim()].filter((part) => part !== "").join(" — ");
  return option.via.trim() ? `${window} (${option.via.trim()})` : window;
}

const NO_WINDOW_ACTIONS = new Set(["wait", "save_artifact"]);
const MIN_NAME_LENGTH = 3;

function surfaceForPhase(phase: MissionPhase, bound: readonly CandidateSurface[]): CandidateSurface {
  const haystack = normaliseSystemName(`${phase.label} ${phase.targetApplication?.value ?? ""}`);
  const named = bound.find((surface) => {
    const name = normaliseSystemName(surfaceName(surface));
    return name.length >= MIN_NAME_LENGTH && haystack.includes(name);
  });
  return named ?? bound[0];
}

/** A copy of the plan whose window steps without a window take their phase's bound surface. */
export function applySurfaceBindings(
  plan: MultiWindowMissionPlan,
  surfaces: readonly CandidateSurface[],
): MultiWindowMissionPlan {
  const bound = surfaces.filter(isBound);
  if (bound.length === 0) return structuredClone(plan);
  return {
    ...structuredClone(plan),
    phases: plan.phases.map((phase) => {
      const windowId = surfaceForPhase(phase, bound).boundWindowId as string;
      return {
        ...structuredClone(phase),
        steps: phase.steps.map((step) => {
          const copy = structuredClone(step);
          const current = copy.params?.windowId;
          if (NO_WINDOW_ACTIONS.has(copy.action) || (typeof current === "string" && current !== "")) return copy;
          copy.params = { ...copy.params, windowId };
          return copy;
        }),
      };
    }),
  };
}
