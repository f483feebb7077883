// The recording library: at most 50 recordings in local storage, mirrored into the store file
// "macros.json" inside the desktop shell, with import and export. Storage never throws: unreadable
// data reads as empty, and a failed write keeps the in-memory library the callers were answered.
// A load never rewrites what it read: a recording read with members defaulted or steps left out is
// written back as stored until the user changes it, and an entry that is no recording stays in its
// list through every write.

import { ListenerSet } from "../common/listenerSet";
import type { Clock } from "../common/clock";
import type { StoreHandle, StoreLoadOptions } from "../shell/native";
import type { MacroMedia } from "./macroMedia";
import { type MacroRecording, keepNewest, mergeRecordings, sortNewestFirst } from "./macroRecording";
import { type MacroImportRead, readImportText } from "./macroImportRead";
import { splitRecordingList } from "./macroRecordingRead";
import { EVERYWHERE, type Reach, StoredForms } from "../common/storedForms";
import { type SplitList, type UnreadEntry, withUnread } from "../common/unreadEntries";

export const MACRO_STORAGE_KEY = "corvanthe_halyx_recordings_v2";
export const MACRO_LEGACY_STORAGE_KEY = "corvanthe_halyx_recordings_v1";
export const MACRO_STORE_FILE = "macros.json";
export const MACRO_STORE_KEY = "recordings";
export const MACRO_EXPORT_SCHEMA = "corvanthe-macro-export-v2";
export const MACRO_EXPORT_WITH_MEDIA_SCHEMA = "corvanthe-macro-export-v3";

export const IMPORT_NONE_VALID = "No valid macro recordings in file";

export type ImportResult =
  { ok: true; count: number; droppedSteps: number; droppedRecordings: number } | { ok: false; error: string };

export interface MacroStorageDeps {
  storage: () => Storage | undefined;
  isShell: () => boolean;
  openStore: (path: string, options: StoreLoadOptions) => Promise<StoreHandle>;
  media: Pick<MacroMedia, "loadThumbnailDataUrl" | "deleteMediaForRecording">;
  clock: Clock;
}

function parseList(text: string | null | undefined): SplitList<MacroRecording> {
  if (!text) return splitRecordingList([]);
  try {
    return splitRecordingList(JSON.parse(text));
  } catch {
    return splitRecordingList([]);
  }
}

export class MacroStorageService {
  private library: MacroRecording[] | null = null;
  private readonly listeners = new ListenerSet();
  private store: Promise<StoreHandle> | null = null;
  private writing: Promise<void> = Promise.resolve();
  /** The value each recording loaded from storage was read from, written back while it is unchanged. */
  private readonly storedForms = new StoredForms<MacroRecording>();
  /** The entries of the local list and of the file's that are no recording; the file's null until it is read. */
  private localUnread: UnreadEntry[] = [];
  private fileUnread: UnreadEntry[] | null = null;

  constructor(private readonly deps: MacroStorageDeps) {}

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  /** Newest `createdAt` first. */
  loadAll = (): MacroRecording[] => [...this.current()];

  /** The library for views: the same list until it changes. */
  getSnapshot = (): readonly MacroRecording[] => this.current();

  saveRecording(recording: MacroRecording): void {
    this.upsertRecording(recording);
  }

  upsertRecording(recording: MacroRecording): void {
    // A caller may have changed a loaded recording in place.
    this.storedForms.forget(recording);
    const others = this.current().filter((entry) => entry.recordingId !== recording.recordingId);
    this.replace(keepNewest([...others, recording]));
  }

  /** The caller deletes the recording's media. */
  deleteRecording(recordingId: string): void {
    this.replace(this.current().filter((entry) => entry.recordingId !== recordingId));
  }

  /** Empties the library here, in local storage and in the store file, with every recording's media. */
  clear(): void {
    for (const recording of this.current()) this.deps.media.deleteMediaForRecording(recording.recordingId);
    this.localUnread = [];
    this.fileUnread = [];
    this.replace([]);
  }

  /**
   * Removes the thumbnails of a recording that was never added to the library (its steps went into
   * a plan, or it was discarded); a stored recording keeps its media.
   */
  discardUnsavedMedia(recordingId: string): void {
    if (this.current().some((entry) => entry.recordingId === recordingId)) return;
    this.deps.media.deleteMediaForRecording(recordingId);
  }

  importRecordings(text: string): ImportResult {
    return this.importRead(readImportText(text));
  }

  /** A file already read (see `macroImportRead.ts`) joins the library: its newest recordings win. */
  importRead(read: MacroImportRead): ImportResult {
    if (!read.ok) return read;
    if (read.count === 0 || read.recordings.length === 0) return { ok: false, error: IMPORT_NONE_VALID };
    const replaced = new Set(read.ids);
    const kept = this.current().filter((recording) => !replaced.has(recording.recordingId));
    this.replace(keepNewest(mergeRecordings(kept, read.recordings)));
    const { droppedSteps, droppedRecordings } = read;
    return { ok: true, count: read.count, droppedSteps, droppedRecordings };
  }

  exportJson(): string {
    const exported = { schema: MACRO_EXPORT_SCHEMA, exportedAt: this.deps.clock.now(), recordings: this.loadAll() };
    return JSON.stringify(exported, null, 2);
  }

  async exportJsonWithMedia(): Promise<string> {
    const recordings = this.loadAll();
    const exportedAt = this.deps.clock.now();
    const refs = new Set<string>();
    for (const recording of recordings)
      for (const step of recording.steps) if (typeof step.thumbnailRef === "string") refs.add(step.thumbnailRef);
    const media: Record<string, string> = {};
    for (const ref of refs) {
      const url = await this.deps.media.loadThumbnailDataUrl(ref).catch(() => null);
      if (url) media[ref] = url;
    }
    const exported: Record<string, unknown> = { schema: MACRO_EXPORT_WITH_MEDIA_SCHEMA, exportedAt, recordings };
    if (Object.keys(media).length > 0) exported.media = media;
    return JSON.stringify(exported, null, 2);
  }

  /**
   * At start-up and when the Macros view opens: the store file's entries win. The file is written
   * only to add recordings it lacks, and then holds its own entries as they were stored.
   */
  async hydrateFromStoreFile(): Promise<void> {
    if (!this.deps.isShell()) return;
    let fromFile: SplitList<MacroRecording>;
    try {
      fromFile = splitRecordingList(await (await this.openStore()).get(MACRO_STORE_KEY));
    } catch {
      return;
    }
    this.fileUnread = fromFile.unread;
    const before = this.current();
    const next = keepNewest(mergeRecordings(before, this.storedForms.remember(fromFile)));

    const inFile = new Set(fromFile.read.map((entry) => entry.record.recordingId));
    // The local list is rewritten only when the file changes it, the file only when it lacks a recording.
    const local = this.storedForms.changes(before, next, (recording) => recording.recordingId);
    this.replace(next, { local, file: next.some((recording) => !inFile.has(recording.recordingId)) });
    await this.writing;
  }

  /** Settles when the store-file writes asked for so far are done. */
  whenWritten(): Promise<void> {
    return this.writing;
  }

  private current(): MacroRecording[] {
    if (this.library) return this.library;
    const storage = this.deps.storage();
    let text: string | null = null;
    try {
      text = storage?.getItem(MACRO_STORAGE_KEY) ?? null;
    } catch {
      text = null;
    }
    if (text !== null) {
      const split = parseList(text);
      this.localUnread = split.unread;
      this.library = sortNewestFirst(this.storedForms.remember(split));
      return this.library;
    }
    // The legacy list is read only while the current key is absent, and copied over; it is never
    // written, so a recording deleted since cannot come back from it.
    let legacy: MacroRecording[] = [];
    try {
      const split = parseList(storage?.getItem(MACRO_LEGACY_STORAGE_KEY));
      // Copied over with the rest of the list, so the current list holds what the legacy one did.
      this.localUnread = split.unread;
      legacy = this.storedForms.remember(split);
    } catch {
      legacy = [];
    }
    this.library = keepNewest(legacy);
    if (this.library.length > 0) this.writeLocal(this.library);
    return this.library;
  }

  private replace(next: MacroRecording[], reach: Reach = EVERYWHERE): void {
    this.library = next;
    if (reach.local) this.writeLocal(next);
    if (this.deps.isShell() && reach.file) this.writing = this.writing.then(() => this.writeStoreFile(next));
    this.listeners.notify();
  }

  private writeLocal(list: MacroRecording[]): void {
    try {
      this.deps
        .storage()
        ?.setItem(MACRO_STORAGE_KEY, JSON.stringify(withUnread(this.storedForms.persisted(list), this.localUnread)));
    } catch {
      // A full or refused storage keeps the library in memory and in the store file.
    }
  }

  private async writeStoreFile(list: MacroRecording[]): Promise<void> {
    try {
      const store = await this.openStore();
      // A write before the file was read first learns what in it is no recording.
      this.fileUnread ??= splitRecordingList(await store.get(MACRO_STORE_KEY)).unread;
      await store.set(MACRO_STORE_KEY, withUnread(this.storedForms.persisted(list), this.fileUnread));
    } catch {
      // The next change writes the whole list again.
    }
  }

  /** Opened once, saving itself; a failed open is tried again at the next write. */
  private openStore(): Promise<StoreHandle> {
    this.store ??= this.deps
      .openStore(MACRO_STORE_FILE, { autoSave: true, defaults: { [MACRO_STORE_KEY]: [] } })
      .catch((error: unknown) => {
        this.store = null;
        throw error;
      });
    return this.store;
  }
}
