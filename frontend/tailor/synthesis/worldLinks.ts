// Systems named in documents against the desktop world model: which programs, sites and
// locations of this machine a name points to, and the names this machine knows.

import type { DwmLinks } from "../orgModel/orgModelTypes";
import type { DesktopWorldState } from "../../worldModel/worldState";
import { normaliseSystemName } from "./names";

/** The part of the desktop world model synthesis reads. */
export interface SynthesisWorld {
  programs: { id: string; name: string; exeHints?: string[] }[];
  sites: { host: string; origin: string }[];
  locations: { id: string; programId: string }[];
}

export const EMPTY_WORLD: SynthesisWorld = { programs: [], sites: [], locations: [] };

function hostOf(origin: string): string {
  try {
    return new URL(origin).hostname;
  } catch {
    return "";
  }
}

/** The world model's programs, sites and program locations as synthesis reads them. */
export function synthesisWorldOf(state: Pick<DesktopWorldState, "entities">): SynthesisWorld {
  const world: SynthesisWorld = { programs: [], sites: [], locations: [] };
  for (const entity of state.entities) {
    if (entity.type === "program") {
      world.programs.push({ id: entity.id, name: entity.name ?? "", exeHints: entity.exeHints ?? [] });
      for (const id of entity.locations) world.locations.push({ id, programId: entity.id });
    } else if (entity.type === "site" && typeof entity.origin === "string") {
      world.sites.push({ host: hostOf(entity.origin), origin: entity.origin });
    }
  }
  return world;
}

const withoutWww = (host: string) => host.toLowerCase().replace(/^www\./, "");

/** The normalised names this machine knows: programs, executable hints, site hosts and labels. */
export function knownSystemsOf(world: SynthesisWorld): Set<string> {
  const known = new Set<string>();
  for (const program of world.programs) {
    known.add(normaliseSystemName(program.name));
    for (const hint of program.exeHints ?? []) known.add(normaliseSystemName(hint));
  }
  for (const site of world.sites) {
    const host = withoutWww(site.host);
    known.add(host);
    const labels = host.split(".");
    const label = labels.length > 1 ? labels[labels.length - 2] : "";
    if (label.length >= 3) known.add(label);
  }
  known.delete("");
  return known;
}

export function matchesKnownSystem(name: string, known: ReadonlySet<string>): boolean {
  const n = normaliseSystemName(name);
  if (!n) return false;
  if (known.has(n)) return true;
  for (const member of known) if (member && (n.includes(member) || member.includes(n))) return true;
  return false;
}

/** The world model's programs, sites and locations a system name points to; none when no program or site. */
export function linkSystem(name: string, world: SynthesisWorld): DwmLinks | undefined {
  const n = normaliseSystemName(name);
  if (!n) return undefined;
  const joined = n.replace(/ /g, "");
  const programs = world.programs.filter((program) => {
    const p = normaliseSystemName(program.name);
    if (p && (p === n || p.includes(n) || n.includes(p))) return true;
    return (program.exeHints ?? []).some((hint) => normaliseSystemName(hint).includes(n));
  });
  const sites = world.sites.filter((site) => {
    const host = withoutWww(site.host);
    const first = host.split(".")[0];
    return (host !== "" && host.includes(joined)) || (first !== "" && n.includes(first));
  });
  if (programs.length === 0 && sites.length === 0) return undefined;
  const programIds = programs.map((program) => program.id);
  return {
    programIds,
    siteOrigins: sites.map((site) => site.origin),
    locationIds: world.locations
      .filter((location) => programIds.includes(location.programId))
      .map((location) => location.id)
      .slice(0, 8),
  };
}
