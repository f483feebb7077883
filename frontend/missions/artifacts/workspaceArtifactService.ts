// Mission deliverables: what a phase captured and what save_artifact steps composed become files in
// the plan's folder under the application data folder, and entries of a small index in local
// storage that the Files view, the agent bridge and Tailor read. The index holds at most the first
// 4000 characters of each content; the whole text lives only in the file.

import { errorText } from "../../common/errorText";
import type { MissionPhase, PhaseOutput } from "../../plan/planTypes";
import type { ArtifactOrigin, ArtifactSink, NamedArtifactRequest, SavedNamedArtifact } from "../engine/engineDeps";
import { extensionFor } from "../../plan/contentNames";
import { artifactFileName, artifactStem, mimeTypeForExtension } from "./artifactNames";
import { ListenerSet } from "../../common/listenerSet";

export const ARTIFACT_INDEX_KEY = "corvanthe_halyx_workspace_artifacts_v1";
export const LEGACY_ARTIFACT_INDEX_KEY = "oruk_workspace_artifacts_v1";
export const INDEX_CONTENT_CHARS = 4000;
export const INDEX_SAVED_ENTRIES = 200;
/** A phase capture shorter than this (trimmed) is kept in the index only. */
export const EVIDENCE_MIN_CHARS = 200;
export const ADHOC_WORKFLOW_ID = "adhoc";

/** Capture kinds that are guesses, never evidence worth a file. */
const GUESSED_KINDS = new Set(["inferred", "unavailable", "context"]);

export type ArtifactType = "generated_text" | "extracted_data" | "composed_output";

export interface WorkspaceArtifact {
  workflowId: string;
  phaseId: string;
  type: ArtifactType;
  name: string;
  content: string;
  mimeType: string;
  sourceApplication: string;
  timestamp: number;
  filePath?: string;
  sizeChars: number;
  origin?: ArtifactOrigin;
}

/** The shell as this service uses it: the artifact writer, the opener and the reveal form of the shell scope. */
export interface ArtifactDoor {
  isShell(): boolean;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  open(path: string): Promise<void>;
  execute(args: string[]): Promise<{ code: number | null; stdout: string; stderr: string }>;
}

export interface WorkspaceArtifactDeps {
  door: ArtifactDoor;
  storage: () => Storage | undefined;
  now: () => number;
  console: Pick<Console, "warn">;
}

const TYPES = new Set<string>(["generated_text", "extracted_data", "composed_output"]);

function originOf(value: unknown): ArtifactOrigin | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const source = value as Record<string, unknown>;
  if ((source.scope !== "host" && source.scope !== "environment") || typeof source.driverId !== "string")
    return undefined;
  return {
    scope: source.scope,
    driverId: source.driverId,
    ...(typeof source.environmentId === "string" ? { environmentId: source.environmentId } : {}),
  };
}

/** A stored entry as the index keeps it, or null; only known fields of the right types pass. */
function entryOf(value: unknown): WorkspaceArtifact | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const texts = ["workflowId", "phaseId", "name", "content", "mimeType", "sourceApplication"];
  if (!texts.every((key) => typeof v[key] === "string") || !TYPES.has(String(v.type))) return null;
  if (typeof v.timestamp !== "number" || !Number.isFinite(v.timestamp)) return null;
  const origin = originOf(v.origin);
  return {
    workflowId: v.workflowId as string,
    phaseId: v.phaseId as string,
    type: v.type as ArtifactType,
    name: v.name as string,
    content: (v.content as string).slice(0, INDEX_CONTENT_CHARS),
    mimeType: v.mimeType as string,
    sourceApplication: v.sourceApplication as string,
    timestamp: v.timestamp,
    ...(typeof v.filePath === "string" && v.filePath !== "" ? { filePath: v.filePath } : {}),
    sizeChars: typeof v.sizeChars === "number" ? v.sizeChars : (v.content as string).length,
    ...(origin ? { origin } : {}),
  };
}

/** True for stem + optional "_<digits>" + "." + an extension: a name a key's captures share. */
function sharesStem(name: string, stem: string): boolean {
  if (!name.startsWith(stem)) return false;
  return /^(?:_\d+)?\.[a-z0-9]+$/.test(name.slice(stem.length));
}

export class WorkspaceArtifactService implements ArtifactSink {
  private entries: WorkspaceArtifact[];
  private readonly listeners = new ListenerSet();

  constructor(private readonly deps: WorkspaceArtifactDeps) {
    this.entries = this.load();
  }

  private load(): WorkspaceArtifact[] {
    try {
      const storage = this.deps.storage();
      const text = storage?.getItem(ARTIFACT_INDEX_KEY) ?? storage?.getItem(LEGACY_ARTIFACT_INDEX_KEY) ?? null;
      if (text === null) return [];
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed)) return [];
      return parsed.map(entryOf).filter((entry): entry is WorkspaceArtifact => entry !== null);
    } catch {
      return [];
    }
  }

  private persist(): void {
    try {
      this.deps.storage()?.setItem(ARTIFACT_INDEX_KEY, JSON.stringify(this.entries.slice(-INDEX_SAVED_ENTRIES)));
    } catch {
      // a full storage keeps the index in memory for this session
    }
  }

  private changed(): void {
    this.persist();
    this.notify();
  }

  private notify(): void {
    this.listeners.notify();
  }

  private add(entry: WorkspaceArtifact): void {
    this.entries.push(entry);
    this.changed();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  // ---- writing

  /** The native write, or null outside the desktop shell; a native error is thrown with its text. */
  private async writeOrThrow(planId: string, fileName: string, contents: string): Promise<string | null> {
    if (!this.deps.door.isShell()) return null;
    let answer: unknown;
    try {
      answer = await this.deps.door.invoke("save_artifact_file", { planId, fileName, contents });
    } catch (error) {
      throw new Error(errorText(error));
    }
    if (typeof answer !== "string" || answer === "") throw new Error("save_artifact_file answered no path");
    return answer;
  }

  /** The file's path, or null: outside the shell, and when the write failed (reported to the console). */
  async writeArtifactFile(planId: string, fileName: string, contents: string): Promise<string | null> {
    try {
      return await this.writeOrThrow(planId, fileName, contents);
    } catch (error) {
      this.deps.console.warn("[workspace] artifact write failed", error);
      return null;
    }
  }

  /** The first file name of this key in the plan that no entry holds yet: notes.md, notes_2.md, … */
  private phaseFileName(planId: string, key: string, content: string): string {
    const stem = artifactStem(key);
    const names = new Set(this.entries.filter((entry) => entry.workflowId === planId).map((entry) => entry.name));
    let sequence = 1 + [...names].filter((name) => sharesStem(name, stem)).length;
    while (names.has(artifactFileName(key, content, sequence))) sequence += 1;
    return artifactFileName(key, content, sequence);
  }

  /**
   * A save_artifact's file name: its key's own, replaced run after run, unless a phase capture of the
   * plan holds that name, whose file it would overwrite: then the next name no capture holds.
   */
  private namedFileName(planId: string, key: string, content: string): string {
    const captured = new Set(
      this.entries
        .filter((entry) => entry.workflowId === planId && entry.type !== "composed_output")
        .map((entry) => entry.name),
    );
    let sequence = 1;
    while (captured.has(artifactFileName(key, content, sequence))) sequence += 1;
    return artifactFileName(key, content, sequence);
  }

  async saveArtifactFromPhase(
    planId: string,
    phase: MissionPhase,
    output: PhaseOutput,
    origin: ArtifactOrigin,
  ): Promise<void> {
    const workflowId = planId || ADHOC_WORKFLOW_ID;
    const key = phase.outputCapture?.storageKey?.trim() || phase.id;
    const content = output.rawContent ?? "";
    const common = {
      workflowId,
      phaseId: phase.id,
      sourceApplication: phase.targetApplication?.value || "mission",
      origin,
    };
    if (content.trim().length >= EVIDENCE_MIN_CHARS && !GUESSED_KINDS.has(String(output.captureKind))) {
      const fileName = this.phaseFileName(workflowId, key, content);
      const path = await this.writeArtifactFile(workflowId, fileName, content);
      this.add({
        ...common,
        type: "generated_text",
        name: fileName,
        content: content.slice(0, INDEX_CONTENT_CHARS),
        mimeType: mimeTypeForExtension(extensionFor(content)),
        timestamp: this.deps.now(),
        ...(path ? { filePath: path } : {}),
        sizeChars: content.length,
      });
      return;
    }
    const record = JSON.stringify(
      {
        extractedData: output.extractedData,
        rawContent: output.rawContent,
        confidence: output.confidence,
        screenshotPresent: Boolean(output.screenshot),
      },
      null,
      2,
    );
    this.add({
      ...common,
      type: "extracted_data",
      name: `${phase.label} (${phase.id})`,
      content: record.slice(0, INDEX_CONTENT_CHARS),
      mimeType: "application/json",
      timestamp: this.deps.now(),
      sizeChars: record.length,
    });
  }

  /**
   * A save_artifact step: the same key writes the same file (a later run replaces it), but never a
   * phase capture's file.
   * Inside the desktop shell a failed write throws with the native text and nothing is indexed;
   * outside it the entry is index-only and the path null.
   */
  async saveNamedArtifact(request: NamedArtifactRequest): Promise<SavedNamedArtifact> {
    const workflowId = request.workflowId || ADHOC_WORKFLOW_ID;
    const fileName = this.namedFileName(workflowId, request.storageKey, request.content);
    const path = await this.writeOrThrow(workflowId, fileName, request.content);
    this.add({
      workflowId,
      phaseId: request.phaseId,
      type: "composed_output",
      name: fileName,
      content: request.content.slice(0, INDEX_CONTENT_CHARS),
      mimeType: mimeTypeForExtension(extensionFor(request.content)),
      sourceApplication: request.sourceApplication || "mission",
      timestamp: this.deps.now(),
      ...(path ? { filePath: path } : {}),
      sizeChars: request.content.length,
      ...(request.origin ? { origin: request.origin } : {}),
    });
    return { path, fileName };
  }

  // ---- reading and clearing

  getArtifactsForWorkflowSync(planId: string): WorkspaceArtifact[] {
    return this.entries.filter((entry) => entry.workflowId === planId).map((entry) => ({ ...entry }));
  }

  async getArtifactsForWorkflow(planId: string): Promise<WorkspaceArtifact[]> {
    return this.getArtifactsForWorkflowSync(planId);
  }

  /** Newest first. */
  listSync(): WorkspaceArtifact[] {
    return this.getAllArtifacts().reverse();
  }

  /** Oldest first. */
  getAllArtifacts(): WorkspaceArtifact[] {
    return this.entries.map((entry) => ({ ...entry }));
  }

  clearWorkflow(planId: string): void {
    this.entries = this.entries.filter((entry) => entry.workflowId !== planId);
    this.changed();
  }

  /** Empties the list; files already written stay on disk. */
  clearIndex(): void {
    this.entries = [];
    try {
      const storage = this.deps.storage();
      // With a legacy index present an absent key would bring its entries back at the next start.
      if (storage?.getItem(LEGACY_ARTIFACT_INDEX_KEY) != null) storage.setItem(ARTIFACT_INDEX_KEY, "[]");
      else storage?.removeItem(ARTIFACT_INDEX_KEY);
    } catch {
      // the list is empty for this session either way
    }
    this.notify();
  }

  // ---- showing files

  async openArtifact(path: string): Promise<boolean> {
    try {
      await this.deps.door.open(path);
      return true;
    } catch (error) {
      this.deps.console.warn("[workspace] open failed", error);
      return false;
    }
  }

  /** The file selected in the file manager, through the shell scope's reveal form (the shell checks the path). */
  async revealArtifact(path: string): Promise<boolean> {
    try {
      const answer = await this.deps.door.execute(["/c", "explorer", `/select,${path}`]);
      if (answer.code !== 0) throw new Error(answer.stderr || `exit code ${String(answer.code)}`);
      return true;
    } catch (error) {
      this.deps.console.warn("[workspace] reveal failed", error);
      return false;
    }
  }
}
