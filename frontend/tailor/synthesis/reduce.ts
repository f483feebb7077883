// The reduction: every active document's extract into one set of entities and processes. Names
// cluster, the best-sourced version of a process gives its steps, systems link to the desktop
// world model, and documents that disagree on a process leave contradictions.

import { contentHash, contradictionId, slugId } from "../orgModel/contentHash";
import {
  type Cadence,
  type Confidence,
  type Evidence,
  type OrgContradiction,
  type OrgEntity,
  type OrgProcess,
  type ProcessStep,
  type TailorDocument,
  isActiveDocument,
} from "../orgModel/orgModelTypes";
import { type SourceTier, type Sourcing, sourceTierOf, tierRank, tierWeight } from "../orgModel/sourceTiers";
import { scoreAutomatability } from "./automatability";
import type { DocumentExtract, ExtractedEntity, ExtractedProcess } from "./documentExtract";
import { lowerKeepingOffsets, normaliseName as normaliseNameOnce, quoteSearchForm } from "./names";
import { clusterProcesses } from "./processClusters";
import { type SynthesisWorld, knownSystemsOf, linkSystem } from "./worldLinks";

export { knownSystemsOf, linkSystem, matchesKnownSystem } from "./worldLinks";

const MAX_EVIDENCE = 6;
const MAX_ALIASES = 8;
const MAX_LIST = 12;
const LINKED_SUMMARY = "Seen on this machine.";

/** What the reduction reads of a document, of an earlier entity and of an earlier process. */
export type ReducedDocument = Pick<TailorDocument, "id" | "status" | "sourceKind" | "hash">;
export type PreviousEntity = Pick<OrgEntity, "id" | "kind" | "name" | "firstSeenAt">;
export type PreviousProcess = Pick<OrgProcess, "id" | "name">;

export interface ReduceInput {
  extracts: readonly DocumentExtract[];
  documents: readonly ReducedDocument[];
  world: SynthesisWorld;
  previousEntities: readonly PreviousEntity[];
  previousProcesses: readonly PreviousProcess[];
  editPressure: Readonly<Record<string, number>>;
  tiers?: Readonly<Record<string, SourceTier>>;
  now?: number;
}

export interface ReduceResult {
  entities: OrgEntity[];
  processes: OrgProcess[];
  contradictions: OrgContradiction[];
  corpusHash: string;
}

interface Cited extends Evidence {
  tier: SourceTier;
}

interface EntityCluster {
  kind: ExtractedEntity["kind"];
  name: string;
  aliases: string[];
  summary: string;
  evidence: Cited[];
  documents: Set<string>;
  mentions: number;
  explicit: boolean;
}

interface Version {
  documentId: string;
  tier: SourceTier;
  process: ExtractedProcess;
}

const CONFIDENCE_RANK: Record<Confidence, number> = { high: 0, medium: 1, low: 2 };

function evidenceOf(items: readonly Cited[]): Evidence[] {
  const seen = new Set<string>();
  const unique = items.filter((item) => {
    const key = `${item.documentId}|${quoteSearchForm(item.quote).slice(0, 60)}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  const primaryFirst = [...unique.filter((i) => i.tier === "primary"), ...unique.filter((i) => i.tier !== "primary")];
  return primaryFirst
    .slice(0, MAX_EVIDENCE)
    .map(({ documentId, quote, charOffset }) =>
      charOffset === undefined ? { documentId, quote } : { documentId, quote, charOffset },
    );
}

function sourcingOf(tiers: readonly SourceTier[]): Sourcing {
  const distinct = new Set(tiers);
  if (distinct.size === 0) return "primary";
  return distinct.size === 1 ? [...distinct][0] : "mixed";
}

function confidenceOf(weights: number, explicit: boolean): Confidence {
  if (weights >= 2) return "high";
  return explicit ? "medium" : "low";
}

const unionOf = (lists: readonly (readonly string[])[]) => [...new Set(lists.flat())].slice(0, MAX_LIST);

export function reduceExtracts(input: ReduceInput): ReduceResult {
  const now = input.now ?? Date.now();
  const active = new Map(input.documents.filter(isActiveDocument).map((d) => [d.id, d]));
  const tierOf = (documentId: string): SourceTier =>
    input.tiers?.[documentId] ?? sourceTierOf(active.get(documentId)?.sourceKind ?? "file");
  const weightOf = (documentIds: Iterable<string>) =>
    [...documentIds].reduce((sum, id) => sum + tierWeight(tierOf(id)), 0);
  const extracts = input.extracts.filter((extract) => active.has(extract.documentId));
  const world = input.world;
  // Names are compared with every cluster, previous entity and step: each is normalised once.
  const normalised = new Map<string, string>();
  const normaliseName = (name: string) => {
    let normal = normalised.get(name);
    if (normal === undefined) normalised.set(name, (normal = normaliseNameOnce(name)));
    return normal;
  };

  // ---- entities
  const clusters: EntityCluster[] = [];
  const clusterByKey = new Map<string, EntityCluster>();
  for (const extract of extracts) {
    for (const mention of extract.entities) {
      const n = normaliseName(mention.name);
      if (n.length < 2) continue;
      const keyOf = (name: string) => `${mention.kind}|${normaliseName(name)}`;
      let cluster =
        clusterByKey.get(keyOf(mention.name)) ??
        (mention.aliases ?? []).map((alias) => clusterByKey.get(keyOf(alias))).find((found) => found !== undefined);
      if (!cluster) {
        cluster = {
          kind: mention.kind,
          name: mention.name,
          aliases: [],
          summary: "",
          evidence: [],
          documents: new Set(),
          mentions: 0,
          explicit: false,
        };
        clusters.push(cluster);
      }
      const names = [mention.name, ...(mention.aliases ?? [])];
      for (const name of names) {
        const normal = normaliseName(name);
        if (!normal) continue;
        if (!clusterByKey.has(keyOf(name))) clusterByKey.set(keyOf(name), cluster);
        if (normal !== normaliseName(cluster.name) && name.length <= 64 && !cluster.aliases.includes(name))
          cluster.aliases.push(name);
      }
      if (!cluster.summary && mention.summary) cluster.summary = mention.summary;
      cluster.evidence.push({
        documentId: extract.documentId,
        quote: mention.quote,
        charOffset: mention.charOffset,
        tier: tierOf(extract.documentId),
      });
      cluster.documents.add(extract.documentId);
      cluster.mentions += 1;
      if (mention.inferred !== true) cluster.explicit = true;
    }
  }

  const previousByName = new Map<string, PreviousEntity>();
  for (const entity of input.previousEntities) {
    const key = `${entity.kind}|${normaliseName(entity.name)}`;
    if (!previousByName.has(key)) previousByName.set(key, entity);
  }
  const previousEntity = (kind: string, name: string) => previousByName.get(`${kind}|${normaliseName(name)}`);
  const entities: OrgEntity[] = clusters.map((cluster) => {
    const previous = previousEntity(cluster.kind, cluster.name);
    const entity: OrgEntity = {
      id: previous?.id ?? slugId(`ent_${cluster.kind}`, cluster.name),
      kind: cluster.kind,
      name: cluster.name,
      aliases: cluster.aliases.slice(0, MAX_ALIASES),
      summary: cluster.summary,
      confidence: confidenceOf(weightOf(cluster.documents), cluster.explicit),
      evidence: evidenceOf(cluster.evidence),
      mentions: cluster.mentions,
      firstSeenAt: previous?.firstSeenAt ?? now,
      lastSeenAt: now,
      sourcing: sourcingOf([...cluster.documents].map(tierOf)),
    };
    if (cluster.kind === "system") {
      const links = linkSystem(cluster.name, world);
      if (links) {
        entity.dwmLinks = links;
        if (!entity.summary) entity.summary = LINKED_SUMMARY;
      }
    }
    return entity;
  });

  // The first entity of a kind by each of its names: steps and owners look names up here.
  const entityByName = new Map<string, number>();
  entities.forEach((entity, place) => {
    for (const name of [entity.name, ...entity.aliases]) {
      const key = `${entity.kind}|${normaliseName(name)}`;
      if (!entityByName.has(key)) entityByName.set(key, place);
    }
  });
  const entityNamed = (kinds: readonly string[], name: string) => {
    const n = normaliseName(name);
    if (!n) return undefined;
    let first: number | undefined;
    for (const kind of kinds) {
      const place = entityByName.get(`${kind}|${n}`);
      if (place !== undefined && (first === undefined || place < first)) first = place;
    }
    return first === undefined ? undefined : entities[first];
  };
  const systemIdOf = (name: string) => entityNamed(["system"], name)?.id;

  // ---- processes
  const allVersions: Version[] = extracts.flatMap((extract) =>
    extract.processes.map((process) => ({ documentId: extract.documentId, tier: tierOf(extract.documentId), process })),
  );
  const processClusters = clusterProcesses(
    allVersions.map((version) => version.process),
    normaliseName,
  ).clusters.map((places) => places.map((place) => allVersions[place]));
  const previousProcessByName = new Map<string, PreviousProcess>();
  for (const process of input.previousProcesses) {
    const key = normaliseName(process.name);
    if (!previousProcessByName.has(key)) previousProcessByName.set(key, process);
  }

  const knownSystems = knownSystemsOf(world);
  const contradictions: OrgContradiction[] = [];
  const processes: OrgProcess[] = processClusters.map((versions) => {
    const quotedSteps = (v: Version) => v.process.steps.filter((step) => step.quote).length;
    const best = [...versions].sort(
      (a, b) =>
        tierRank(a.tier) - tierRank(b.tier) ||
        quotedSteps(b) - quotedSteps(a) ||
        b.process.steps.length - a.process.steps.length,
    )[0];
    const name = versions[0].process.name;
    const previous = previousProcessByName.get(normaliseName(name));
    const id = previous?.id ?? slugId("proc", name);
    const documentIds = [...new Set(versions.map((v) => v.documentId))];

    const steps: ProcessStep[] = best.process.steps.map((step, i) => {
      const kept: ProcessStep = {
        order: i + 1,
        description: step.description,
        evidence: step.quote
          ? [
              {
                documentId: best.documentId,
                quote: step.quote,
                ...(step.charOffset === undefined ? {} : { charOffset: step.charOffset }),
              },
            ]
          : [],
        inferred: !step.quote,
      };
      if (step.systemName) {
        kept.systemName = step.systemName;
        const systemId = systemIdOf(step.systemName);
        if (systemId) kept.systemEntityId = systemId;
      }
      if (step.expectedOutcome) kept.expectedOutcome = step.expectedOutcome;
      return kept;
    });
    const rawSystems = [
      ...versions.flatMap((v) => v.process.systems),
      ...best.process.steps.flatMap((step) => (step.systemName ? [step.systemName] : [])),
    ];
    const systems = [...new Set(rawSystems.map((system) => systemIdOf(system) ?? system))];

    const cadences = versions.flatMap((v) => (v.process.cadence ? [v.process.cadence] : []));
    const tally = new Map<Cadence, number>();
    for (const cadence of cadences) tally.set(cadence, (tally.get(cadence) ?? 0) + 1);
    let cadence: Cadence | undefined;
    for (const [value, n] of tally) if (cadence === undefined || n > (tally.get(cadence) ?? 0)) cadence = value;

    const process: OrgProcess = {
      id,
      name,
      aliases: [
        ...new Set(versions.map((v) => v.process.name).filter((n) => normaliseName(n) !== normaliseName(name))),
      ].slice(0, 4),
      purpose: versions.map((v) => v.process.purpose).find((p) => p) ?? "",
      trigger: versions.map((v) => v.process.trigger).find((t) => t) ?? "manual",
      steps,
      inputs: unionOf(versions.map((v) => v.process.inputs)),
      outputs: unionOf(versions.map((v) => v.process.outputs)),
      systems,
      owners: unionOf(versions.map((v) => v.process.owners)).map(
        (owner) => entityNamed(["role", "team"], owner)?.id ?? owner,
      ),
      successCriteria: unionOf(versions.map((v) => v.process.successCriteria)),
      risks: unionOf(versions.map((v) => v.process.risks)),
      automatability: 0,
      automatabilityReason: "",
      confidence: confidenceOf(
        weightOf(documentIds),
        versions.some((v) => !v.process.inferred),
      ),
      evidence: evidenceOf(
        versions.map((v) => ({
          documentId: v.documentId,
          quote: v.process.quote,
          charOffset: v.process.charOffset,
          tier: v.tier,
        })),
      ),
      documentIds,
      sourcing: sourcingOf(documentIds.map(tierOf)),
      updatedAt: now,
    };
    if (cadence) process.cadence = cadence;

    // One version per document, compared pairwise.
    const firstOfDocument = new Map<string, Version>();
    for (const version of versions)
      if (!firstOfDocument.has(version.documentId)) firstOfDocument.set(version.documentId, version);
    const perDocument = documentIds.map((documentId) => firstOfDocument.get(documentId)!);
    const sideOf = (v: Version, value: string) => ({
      documentId: v.documentId,
      value,
      evidence: evidenceOf([
        { documentId: v.documentId, quote: v.process.quote, charOffset: v.process.charOffset, tier: v.tier },
      ]),
    });
    for (let i = 0; i < perDocument.length; i++)
      for (let j = i + 1; j < perDocument.length; j++) {
        const [a, b] = [perDocument[i], perDocument[j]];
        if (a.process.cadence && b.process.cadence && a.process.cadence !== b.process.cadence)
          contradictions.push({
            id: contradictionId(id, "cadence", a.documentId, b.documentId),
            processId: id,
            field: "cadence",
            a: sideOf(a, a.process.cadence),
            b: sideOf(b, b.process.cadence),
          });
        const [na, nb] = [a.process.steps.length, b.process.steps.length];
        if (na > 0 && nb > 0 && Math.abs(na - nb) >= 2)
          contradictions.push({
            id: contradictionId(id, "steps", a.documentId, b.documentId),
            processId: id,
            field: "steps",
            a: sideOf(a, `${na} steps`),
            b: sideOf(b, `${nb} steps`),
          });
      }
    return process;
  });

  // ---- systems named in steps and processes become system entities
  // Kept in step with `entities`, which grows below: the first entity of each id, and the systems.
  const firstById = new Map<string, number>();
  const systemEntities: OrgEntity[] = [];
  const indexEntity = (entity: OrgEntity, place: number) => {
    if (!firstById.has(entity.id)) firstById.set(entity.id, place);
    if (entity.kind === "system" && normaliseName(entity.name).length >= 3) systemEntities.push(entity);
  };
  entities.forEach(indexEntity);
  const entityWithId = (id: string) => {
    const place = firstById.get(id);
    return place === undefined ? undefined : entities[place];
  };
  for (const process of processes) {
    for (const step of process.steps) {
      if (step.systemEntityId) continue;
      const lower = lowerKeepingOffsets(step.description);
      const found = systemEntities.find((e) =>
        [e.name, ...e.aliases].some((name) => name.length >= 3 && lower.includes(name.toLowerCase())),
      );
      if (found) {
        step.systemEntityId = found.id;
        if (!process.systems.includes(found.id)) process.systems.push(found.id);
      }
    }
    // Ids as they stood when this process began.
    const known = entities.length;
    process.systems = [
      ...new Set(
        process.systems.map((system) => {
          if ((firstById.get(system) ?? known) < known) return system;
          const id = slugId("ent_system", system);
          if (!firstById.has(id)) {
            const entity: OrgEntity = {
              id,
              kind: "system",
              name: system,
              aliases: [],
              summary: "",
              confidence: "low",
              evidence: process.evidence.slice(0, 1),
              mentions: 1,
              firstSeenAt: now,
              lastSeenAt: now,
              sourcing: process.sourcing,
            };
            const links = linkSystem(system, world);
            if (links) entity.dwmLinks = links;
            indexEntity(entity, entities.push(entity) - 1);
          }
          return id;
        }),
      ),
    ];
    for (const step of process.steps)
      if (step.systemName && !step.systemEntityId) step.systemEntityId = slugId("ent_system", step.systemName);

    const namesOf = process.systems.map((system) => entityWithId(system)?.name ?? system);
    const scored = scoreAutomatability(
      { steps: process.steps, systems: namesOf, cadence: process.cadence },
      { knownSystems, editPressure: input.editPressure[process.id] ?? 0 },
    );
    process.automatability = scored.score;
    process.automatabilityReason = scored.reason;
  }

  processes.sort(
    (a, b) =>
      tierRank(a.sourcing) - tierRank(b.sourcing) ||
      b.automatability - a.automatability ||
      CONFIDENCE_RANK[a.confidence] - CONFIDENCE_RANK[b.confidence],
  );
  const corpusHash = contentHash([...active.values()].map((d) => d.hash));
  return { entities, processes, contradictions, corpusHash };
}
