// The windows a candidate needs: one surface per system its process names, resolved to the
// organisation model's system entities, or the one main window when it names none.

import type { OrgEntity, OrgProcess } from "../orgModel/orgModelTypes";
import { normaliseSystemName } from "../synthesis/names";
import type { CandidateSurface, SurfaceKind } from "./candidateTypes";

export const MAX_SURFACES = 4;
export const MAIN_SURFACE_ID = "surf_main";

const MAIN_SURFACE: CandidateSurface = {
  id: MAIN_SURFACE_ID,
  label: "The main window for this process",
  kind: "window",
};

const surfaceKey = (name: string) => normaliseSystemName(name).replace(/ /g, "_");

/** The system name a surface stands for: its label without "The " and " window"; empty for the main window. */
export function surfaceName(surface: Pick<CandidateSurface, "id" | "label">): string {
  if (surface.id === MAIN_SURFACE_ID) return "";
  return surface.label.replace(/^The /, "").replace(/ window$/, "");
}

export function isMainSurface(surface: Pick<CandidateSurface, "id">): boolean {
  return surface.id === MAIN_SURFACE_ID;
}

export function systemEntities(entities: readonly OrgEntity[]): OrgEntity[] {
  return entities.filter((entity) => entity.kind === "system");
}

function resolveSystem(reference: string, systems: readonly OrgEntity[]): OrgEntity | undefined {
  const byId = systems.find((entity) => entity.id === reference);
  if (byId) return byId;
  const wanted = normaliseSystemName(reference);
  if (!wanted) return undefined;
  return systems.find(
    (entity) =>
      normaliseSystemName(entity.name) === wanted ||
      entity.aliases.some((alias) => normaliseSystemName(alias) === wanted),
  );
}

const withoutScheme = (origin: string) => origin.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
const programName = (programId: string) => programId.replace(/^prog_/, "").replace(/_/g, " ");

function hintFor(name: string, entity: OrgEntity | undefined): string | undefined {
  const site = entity?.dwmLinks?.siteOrigins[0];
  const program = entity?.dwmLinks?.programIds[0];
  if (site && program) return `${withoutScheme(site)} · ${programName(program)}`;
  if (program) return `${name} · ${programName(program)}`;
  if (site) return withoutScheme(site);
  return undefined;
}

function kindFor(entity: OrgEntity | undefined): SurfaceKind {
  if ((entity?.dwmLinks?.siteOrigins.length ?? 0) > 0) return "url";
  if ((entity?.dwmLinks?.programIds.length ?? 0) > 0) return "app";
  return "window";
}

/**
 * A system named in running text often brings its own article or noun ("the portal", "the ERP
 * window"): the label adds both once, so neither is said twice.
 */
function labelName(shown: string): string {
  const bare = shown
    .trim()
    .replace(/^the\s+(?=\S)/i, "")
    .replace(/(?<=\S)\s+window$/i, "");
  return bare || shown;
}

/** The surface for one system, named by its entity when it has one. */
export function surfaceForSystem(name: string, entity: OrgEntity | undefined): CandidateSurface {
  const shown = entity?.name ?? name;
  const surface: CandidateSurface = {
    id: `surf_${surfaceKey(shown)}`,
    label: `The ${labelName(shown)} window`,
    kind: kindFor(entity),
  };
  const hint = hintFor(shown, entity);
  if (hint !== undefined) surface.hint = hint;
  if (entity) surface.systemEntityId = entity.id;
  return surface;
}

export function surfacesForProcess(process: OrgProcess, entities: readonly OrgEntity[]): CandidateSurface[] {
  const systems = systemEntities(entities);
  const references: { id?: string; name: string }[] = [
    ...process.steps.map((step) => ({ id: step.systemEntityId, name: step.systemName ?? "" })),
    ...process.systems.map((name) => ({ name })),
  ];
  const surfaces: CandidateSurface[] = [];
  const seen = new Set<string>();
  for (const reference of references) {
    const entity =
      (reference.id !== undefined ? resolveSystem(reference.id, systems) : undefined) ??
      resolveSystem(reference.name, systems);
    const name = entity?.name ?? reference.name.trim();
    const key = normaliseSystemName(name);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    surfaces.push(surfaceForSystem(name, entity));
    if (surfaces.length === MAX_SURFACES) break;
  }
  return surfaces.length > 0 ? surfaces : [{ ...MAIN_SURFACE }];
}

export const isBound = (surface: CandidateSurface) =>
  typeof surface.boundWindowId === "string" && surface.boundWindowId !== "";

export const allBound = (surfaces: readonly CandidateSurface[]) => surfaces.length > 0 && surfaces.every(isBound);
