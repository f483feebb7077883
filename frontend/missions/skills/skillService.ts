// The skill library: at most 100 skills, newest-saved first, in local storage and (inside the
// desktop shell) mirrored into the store file "skills.json". The in-memory list is authoritative;
// refused writes are ignored until the next save. Stored skills are read by type; a load never
// rewrites what it read: a skill unchanged since its load is written back as it was stored, and an
// entry that is no skill stays in its list through every write.

import type { Clock } from "../../common/clock";
import { ListenerSet } from "../../common/listenerSet";
import type { ProceduralMemory } from "../../desktop/proceduralMemoryService";
import type { MultiWindowMissionPlan } from "../../plan/planTypes";
import type { RunTrace } from "../../plan/run";
import type { StoreHandle, StoreLoadOptions } from "../../shell/native";
import { EVERYWHERE, type Reach, StoredForms } from "../../common/storedForms";
import { type UnreadEntry, readRecords, withUnread } from "../../common/unreadEntries";
import {
  byUpdatedNewestFirst,
  currentPlanNote,
  nextCopyName,
  normalizeSkill,
  skillMemory,
  splitSkillList,
} from "./skillRecords";
import { countedRun, provesDerivedProbes } from "./skillRunCounting";
import { type Skill, ZERO_SKILL_STATS, randomIdSuffix } from "./skillTypes";

export const SKILLS_STORAGE_KEY = "corvanthe_halyx_skills_v1";
export const SKILLS_STORE_FILE = "skills.json";
export const SKILLS_STORE_KEY = "skills";
export const SKILL_LIBRARY_MAX = 100;
export const SKILL_VERSIONS_MAX = 20;
export const SKILLS_EXPORT_SCHEMA = "corvanthe-halyx-skills-export-v1";

export const IMPORT_ERRORS = {
  json: "Invalid JSON.",
  shape: "Expected an array of skills or { skills: [...] }.",
  empty: "No valid skills in file.",
} as const;

export interface ImportResult {
  ok: boolean;
  count: number;
  total: number;
  error?: string;
}

export interface SkillServiceDeps {
  storage(): Pick<Storage, "getItem" | "setItem" | "removeItem"> | undefined;
  isShell(): boolean;
  openStore(path: string, options: StoreLoadOptions): Promise<StoreHandle>;
  clock: Clock;
  memory?: { saveMemory(memory: ProceduralMemory): unknown };
}

export class SkillService {
  private skills: Skill[];
  private readonly listeners = new ListenerSet();
  private store: Promise<StoreHandle> | null = null;
  private writing: Promise<void> = Promise.resolve();
  /** The value each skill loaded from storage was read from, written back while it is unchanged. */
  private readonly storedForms = new StoredForms<Skill>();
  /** The entries of the local list and of the file's that are no skill; the file's null until it is read. */
  private localUnread: UnreadEntry[] = [];
  private fileUnread: UnreadEntry[] | null = null;

  constructor(private readonly deps: SkillServiceDeps) {
    this.skills = this.readLocal();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);
  /** The library for views: the same array until it changes. */
  getSnapshot = (): readonly Skill[] => this.skills;

  list(): Skill[] {
    return structuredClone([...this.skills].sort(byUpdatedNewestFirst));
  }

  get(id: string): Skill | undefined {
    const skill = this.skills.find((s) => s.id === id);
    return skill ? structuredClone(skill) : undefined;
  }

  save(skill: Skill): Skill {
    const stored = normalizeSkill(skill);
    stored.updatedAt = this.deps.clock.now();
    this.put(stored);
    try {
      this.deps.memory?.saveMemory(skillMemory(stored));
    } catch {
      // Procedural memory is a bonus; the skill is saved either way.
    }
    return structuredClone(stored);
  }

  remove(id: string): void {
    const next = this.skills.filter((s) => s.id !== id);
    if (next.length !== this.skills.length) this.replace(next);
  }

  clone(id: string, options: { name?: string } = {}): Skill | undefined {
    const source = this.skills.find((s) => s.id === id);
    if (!source) return undefined;
    const now = this.deps.clock.now();
    const copy = structuredClone(source);
    copy.id = `skill_${randomIdSuffix(this.deps.clock.now)}`;
    copy.plan.id = `plan_${randomIdSuffix(this.deps.clock.now)}`;
    copy.createdAt = now;
    copy.updatedAt = now;
    copy.stats = { ...ZERO_SKILL_STATS };
    copy.versions = [];
    delete copy.planNote;
    copy.name = options.name?.trim() || nextCopyName(source.name, new Set(this.skills.map((s) => s.name)), now);
    this.put(copy);
    return structuredClone(copy);
  }

  recordRun(skillId: string, trace: RunTrace): void {
    this.update(skillId, (skill) => {
      skill.stats = countedRun(skill, trace);
      return true;
    });
  }

  resolveVerificationPending(skillId: string, trace: RunTrace): void {
    this.update(skillId, (skill) => {
      if (!skill.verificationPending || !provesDerivedProbes(skill, trace)) return false;
      delete skill.verificationPending;
      return true;
    });
  }

  addLlmTokens(skillId: string, tokens: number): void {
    if (!Number.isFinite(tokens) || tokens <= 0) return;
    this.update(skillId, (skill) => {
      skill.stats.llmTokens += Math.round(tokens);
      return true;
    });
  }

  /**
   * Keeps the current plan as a version (the last 20 kept) and makes `plan` current. A stored
   * version's note tells what its plan holds: the note the plan was made current with.
   */
  appendVersion(skillId: string, plan: MultiWindowMissionPlan, note: string): Skill | undefined {
    this.update(skillId, (skill) => {
      skill.versions.push({
        version: skill.versions.length + 1,
        at: this.deps.clock.now(),
        plan: skill.plan,
        note: currentPlanNote(skill),
      });
      skill.planNote = note;
      if (skill.versions.length > SKILL_VERSIONS_MAX)
        skill.versions.splice(0, skill.versions.length - SKILL_VERSIONS_MAX);
      skill.plan = structuredClone(plan);
      return true;
    });
    return this.get(skillId);
  }

  /**
   * Makes the stored version at `place` (0 = oldest) current. Numbers repeat once the oldest are
   * dropped, so a version is found by its place, never by its number.
   */
  rollbackToVersion(skillId: string, place: number): Skill | undefined {
    const found = this.skills.find((s) => s.id === skillId)?.versions[place];
    return found ? this.appendVersion(skillId, found.plan, `rollback to v${found.version}`) : undefined;
  }

  exportJson(ids?: readonly string[]): string {
    const wanted = ids && ids.length > 0 ? new Set(ids) : null;
    const skills = this.list().filter((skill) => !wanted || wanted.has(skill.id));
    return JSON.stringify({ schema: SKILLS_EXPORT_SCHEMA, exportedAt: this.deps.clock.now(), skills }, null, 2);
  }

  importEntries(text: string): ImportResult {
    const failed = (error: string): ImportResult => ({ ok: false, count: 0, total: this.skills.length, error });
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      return failed(IMPORT_ERRORS.json);
    }
    const list = Array.isArray(parsed)
      ? parsed
      : typeof parsed === "object" && parsed !== null && Array.isArray((parsed as { skills?: unknown }).skills)
        ? (parsed as { skills: unknown[] }).skills
        : null;
    if (!list) return failed(IMPORT_ERRORS.shape);
    const imported = readRecords(splitSkillList(list));
    if (imported.length === 0) return failed(IMPORT_ERRORS.empty);
    this.replace(mergeById(this.skills, imported));
    return { ok: true, count: imported.length, total: this.skills.length };
  }

  /**
   * At start-up and when the Skills panel opens: store-file records win over local ones. The file is
   * written only to add skills it lacks, and then holds its own entries as they were stored.
   */
  async hydrateFromStoreFile(): Promise<void> {
    if (!this.deps.isShell()) return;
    try {
      const split = splitSkillList(await (await this.openStore()).get(SKILLS_STORE_KEY));
      this.fileUnread = split.unread;
      const fromFile = this.storedForms.remember(split);
      const next = mergeById(this.skills, fromFile);
      const inFile = new Set(fromFile.map((skill) => skill.id));
      // The local list is rewritten only when the file changes it, the file only when it lacks a skill.
      const local = this.storedForms.changes(this.skills, next, (skill) => skill.id);
      this.replace(next, { local, file: next.some((skill) => !inFile.has(skill.id)) });
      await this.writing;
    } catch {
      // The local library stays as it is.
    }
  }

  /** Forgets every skill: the library in memory, the local key and the store file's list. */
  async clear(): Promise<void> {
    this.skills = [];
    this.localUnread = [];
    this.fileUnread = [];
    try {
      this.deps.storage()?.removeItem(SKILLS_STORAGE_KEY);
    } catch {
      // Storage refused: the library is empty in memory anyway.
    }
    this.listeners.notify();
    if (this.deps.isShell()) this.writing = this.writing.then(() => this.writeStoreFile([]));
    await this.writing;
  }

  /** Settles when the store-file writes asked for so far are done. */
  whenWritten(): Promise<void> {
    return this.writing;
  }

  private put(skill: Skill): void {
    this.replace([skill, ...this.skills.filter((s) => s.id !== skill.id)]);
  }

  private update(skillId: string, change: (skill: Skill) => boolean): void {
    const index = this.skills.findIndex((s) => s.id === skillId);
    if (index < 0) return;
    const skill = structuredClone(this.skills[index]);
    if (!change(skill)) return;
    skill.updatedAt = this.deps.clock.now();
    this.put(skill);
  }

  private replace(next: Skill[], reach: Reach = EVERYWHERE): void {
    this.skills = next.slice(0, SKILL_LIBRARY_MAX);
    const list = this.skills;
    try {
      if (reach.local)
        this.deps
          .storage()
          ?.setItem(SKILLS_STORAGE_KEY, JSON.stringify(withUnread(this.storedForms.persisted(list), this.localUnread)));
    } catch {
      // A full or refused storage keeps the library in memory and in the store file.
    }
    if (this.deps.isShell() && reach.file) this.writing = this.writing.then(() => this.writeStoreFile(list));
    this.listeners.notify();
  }

  private readLocal(): Skill[] {
    try {
      const text = this.deps.storage()?.getItem(SKILLS_STORAGE_KEY);
      if (!text) return [];
      const split = splitSkillList(JSON.parse(text));
      this.localUnread = split.unread;
      return this.storedForms.remember(split).sort(byUpdatedNewestFirst).slice(0, SKILL_LIBRARY_MAX);
    } catch {
      return [];
    }
  }

  private async writeStoreFile(list: Skill[]): Promise<void> {
    try {
      const store = await this.openStore();
      // A write before the file was read first learns what in it is no skill.
      this.fileUnread ??= splitSkillList(await store.get(SKILLS_STORE_KEY)).unread;
      await store.set(SKILLS_STORE_KEY, withUnread(this.storedForms.persisted(list), this.fileUnread));
    } catch {
      // The next change writes the whole list again.
    }
  }

  /** Opened once, saving itself; a failed open is tried again at the next write. */
  private openStore(): Promise<StoreHandle> {
    this.store ??= this.deps
      .openStore(SKILLS_STORE_FILE, { autoSave: true, defaults: { [SKILLS_STORE_KEY]: [] } })
      .catch((error: unknown) => {
        this.store = null;
        throw error;
      });
    return this.store;
  }
}

/** `incoming` replaces records of the same id; newest first, at most 100. */
function mergeById(current: readonly Skill[], incoming: readonly Skill[]): Skill[] {
  const ids = new Set<string>();
  const fresh = incoming.filter((s) => !ids.has(s.id) && !!ids.add(s.id));
  return [...fresh, ...current.filter((s) => !ids.has(s.id))].sort(byUpdatedNewestFirst).slice(0, SKILL_LIBRARY_MAX);
}
