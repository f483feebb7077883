// Test helpers for the import service: an in-memory native file surface (folders, files, scans
// with the ignore rules, archives as listings), a memory corpus, and a service built from fakes.

import { decodeText } from "../extract/textDecoding";
import { readMacroExport } from "./macroExportRead";
import { OrgModelService } from "../orgModel/orgModelService";
import type { DocumentExtract } from "../synthesis/documentExtract";
import type { ScanResult, ScannedFile, TailorNative, UnzipResult } from "../native/tailorNative";
import type { CorpusStore } from "./corpusStore";
import type { ImportAnalysis, ImportServiceDeps, LinkableCandidate } from "./importTypes";
import { TailorImportService } from "./tailorImportService";

interface MemoryFile {
  bytes: Uint8Array;
  modifiedAt: number;
}

export interface MemoryArchive {
  files: { name: string; text: string }[];
  nested?: string[];
  /** Declared or written bytes the expansion reports. */
  totalBytes?: number;
  truncated?: boolean;
  fail?: string;
}

const encoder = new TextEncoder();
const nameOf = (path: string) => path.split("/").pop() ?? "";
const extOf = (path: string) => /\.([^./]+)$/.exec(nameOf(path))?.[1]?.toLowerCase() ?? "";

function ignored(name: string, patterns: readonly string[]) {
  const lower = name.toLowerCase();
  return patterns.some((raw) => {
    const p = raw.trim().toLowerCase();
    if (!p) return false;
    if (p.startsWith("*")) return lower.endsWith(p.slice(1));
    if (p.endsWith("*")) return lower.startsWith(p.slice(0, -1));
    return lower === p;
  });
}

export class MemoryNative implements TailorNative {
  readonly files = new Map<string, MemoryFile>();
  readonly archives = new Map<string, MemoryArchive>();
  readonly unreadable = new Set<string>();
  readonly reads: string[] = [];
  readonly unzips: { path: string; id: string; maxTotalBytes?: number }[] = [];
  readonly dropHandlers: ((paths: string[]) => void)[] = [];
  picked: string[] = [];
  truncateScans = false;
  private clock = 1_000;

  write(path: string, text: string | Uint8Array, modifiedAt = (this.clock += 1000)): void {
    this.files.set(path, { bytes: typeof text === "string" ? encoder.encode(text) : text, modifiedAt });
  }

  remove(path: string): void {
    this.files.delete(path);
  }

  drop(paths: string[]): void {
    for (const handler of this.dropHandlers) handler(paths);
  }

  isAvailable = () => true;
  pickPaths = async () => this.picked;
  allowPaths = async (paths: string[]) => paths.length;

  private entry(path: string): ScannedFile {
    const file = this.files.get(path) as MemoryFile;
    return { path, name: nameOf(path), ext: extOf(path), sizeBytes: file.bytes.length, modifiedAt: file.modifiedAt };
  }

  async scanPaths(paths: string[], ignore: string[]): Promise<ScanResult> {
    const result: ScanResult = { files: [], skipped: [], directories: [], truncated: this.truncateScans };
    for (const path of paths) {
      if (this.files.has(path)) {
        if (ignored(nameOf(path), ignore)) result.skipped.push({ path, reason: "ignored by pattern" });
        else result.files.push(this.entry(path));
        continue;
      }
      const inside = [...this.files.keys()].filter((p) => p.startsWith(`${path}/`)).sort();
      if (inside.length === 0) {
        result.skipped.push({ path, reason: "not found" });
        continue;
      }
      result.directories.push(path);
      for (const file of inside) {
        const below = file.slice(path.length + 1).split("/");
        if (below.some((segment) => ignored(segment, ignore))) continue;
        const folder = [...this.unreadable].find((u) => file.startsWith(`${u}/`));
        if (folder) {
          if (!result.skipped.some((s) => s.path === folder))
            result.skipped.push({ path: folder, reason: "unreadable: permission denied" });
          continue;
        }
        result.files.push(this.entry(file));
      }
    }
    return result;
  }

  async readBytes(path: string): Promise<Uint8Array> {
    this.reads.push(path);
    const file = this.files.get(path);
    if (!file) throw new Error(`stat ${path}: not found`);
    if (file.bytes.length > 26_214_400) throw new Error("file exceeds the 25 MB read cap");
    return file.bytes;
  }

  async unzip(path: string, archiveId: string, maxTotalBytes?: number): Promise<UnzipResult> {
    this.unzips.push({ path, id: archiveId, maxTotalBytes });
    // Archives written by an expansion are found by their file name.
    const archive = this.archives.get(path) ?? this.archives.get(nameOf(path));
    if (!archive) throw new Error(`not a readable zip: ${path}`);
    if (archive.fail) throw new Error(archive.fail);
    const dest = `/data/tailor/expanded/${archiveId}`;
    for (const f of archive.files) this.write(`${dest}/${f.name}`, f.text, 5_000);
    for (const nested of archive.nested ?? []) this.write(`${dest}/${nested}`, "PK", 5_000);
    return {
      destPath: dest,
      files: archive.files.map((f) => this.entry(`${dest}/${f.name}`)),
      skipped: (archive.nested ?? []).map((n) => ({ path: `${dest}/${n}`, reason: "nested archive" })),
      totalBytes: archive.totalBytes ?? archive.files.reduce((s, f) => s + f.text.length, 0),
      truncated: archive.truncated ?? false,
    };
  }

  corpusWrite = async () => undefined;
  corpusRead = async () => null;
  corpusDelete = async () => 0;
  corpusStats = async () => null;
  revealPath = async () => true;
  openPath = async () => true;
  onDropPaths = (handler: (paths: string[]) => void) => {
    this.dropHandlers.push(handler);
    return () => void this.dropHandlers.splice(this.dropHandlers.indexOf(handler), 1);
  };
}

export function memoryCorpus(): CorpusStore & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return {
    map,
    write: async (key, text) => void map.set(key, text),
    read: async (key) => map.get(key) ?? null,
    delete: async (key) => {
      if (key === undefined) {
        const n = map.size;
        map.clear();
        return n;
      }
      return map.delete(key) ? 1 : 0;
    },
    stats: async () => ({ files: map.size, bytes: 0, location: "memory" }),
  };
}

export class FakeAnalysis implements ImportAnalysis {
  prepassed: string[] = [];
  syntheses: number[] = [];
  resets = 0;
  result = { processes: 2, entities: 5, candidates: 1, newProcesses: ["Month-end close · 4 steps"] };

  async prepassOne(document: { id: string; name: string }, text: string): Promise<DocumentExtract> {
    this.prepassed.push(document.name);
    return { documentId: document.id, text } as unknown as DocumentExtract;
  }
  async synthesizeNow(options: { minIntervalMs?: number } = {}) {
    this.syntheses.push(options.minIntervalMs ?? 0);
    return this.result;
  }
  async estimate() {
    return { calls: 3, estimatedTokens: 8550 } as never;
  }
  resetCache() {
    this.resets += 1;
  }
}

export function importKit(overrides: Partial<ImportServiceDeps> = {}) {
  let now = 1_700_000_000_000;
  const native = new MemoryNative();
  const corpus = memoryCorpus();
  const analysis = new FakeAnalysis();
  const orgModel = new OrgModelService({
    storage: () => undefined,
    openStore: async () => null,
    now: () => now,
    timers: { setTimeout: () => 0, clearTimeout: () => undefined },
  });
  const notices: { kind: string; title: string; body: string }[] = [];
  const journal: ImportServiceDeps["journal"] & { entries: Parameters<ImportServiceDeps["journal"]["record"]>[0][] } = {
    entries: [],
    list: () => journal.entries,
    record: (entry) => void journal.entries.push(entry),
    subscribe: () => () => undefined,
  };
  const candidates: LinkableCandidate[] = [];
  const walked: unknown[][] = [];
  let ids = 0;
  let settings: Record<string, unknown> = {};
  const deps: ImportServiceDeps = {
    native,
    corpus,
    orgModel,
    analysis: async () => analysis,
    candidates: {
      list: () => candidates,
      markWalked: (...args) => void walked.push(args),
      clear: async () => void candidates.splice(0),
    },
    loadTextExtraction: () => import("../extract/extractText"),
    knownSystems: () => [],
    macros: { loadAll: () => [], importRead: () => ({ ok: false, error: "none" }) },
    readMacroExport: async (bytes) => readMacroExport(decodeText(bytes)),
    journal,
    history: { list: () => [], upsertMacroPlan: (plan) => ({ id: `hist_${plan.id}` }) },
    artifacts: { list: () => [], subscribe: () => () => undefined },
    notify: (notice) => void notices.push(notice),
    settings: () => ({ tailor: settings }),
    saveTailorSettings: (change) => void (settings = { ...settings, ...change }),
    engineBusy: () => false,
    onPageActive: () => () => undefined,
    now: () => now,
    timers: { setTimeout: () => 0, clearTimeout: () => undefined },
    yieldToPage: async () => undefined,
    newId: () => `d${++ids}`,
    ...overrides,
  };
  const service = new TailorImportService(deps);
  return {
    service,
    native,
    corpus,
    analysis,
    orgModel,
    notices,
    journal,
    candidates,
    walked,
    deps,
    advance: (ms: number) => void (now += ms),
    documents: () => orgModel.getState().documents,
  };
}
