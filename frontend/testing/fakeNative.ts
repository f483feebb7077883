// A fake of the whole native door for tests: it is installed as the shell's internals object
// on a window-like object, answers the store, credentials and app plugins from memory, records
// every call, and lets a test answer or fail any command.

import type { EventHandler, InvokeArgs, ShellInternals } from "../shell/native";
import { errorText } from "../common/errorText";

export interface FakeCall {
  cmd: string;
  args: InvokeArgs | undefined;
}

type Handler = (args: Record<string, unknown>) => unknown;

interface FakeStoreFile {
  values: Map<string, unknown>;
  /** What a save last wrote to "disk", as the shell would: pretty JSON with two-space indentation. */
  written: string | null;
}

export class FakeNative implements ShellInternals {
  readonly calls: FakeCall[] = [];
  /** Store files by name; `written` is what reached disk. */
  readonly files = new Map<string, FakeStoreFile>();
  readonly credentials = new Map<string, string>();
  credentialsPersistent = true;
  version = "1.2.3";
  private readonly handlers = new Map<string, Handler>();
  private readonly failures = new Map<string, string>();
  private readonly rids = new Map<number, string>();
  private nextRid = 1;
  private nextListener = 1;
  private readonly listeners = new Map<number, { event: string; handler: EventHandler }>();

  constructor() {
    this.handlers.set("plugin:app|version", () => this.version);
    this.handlers.set("plugin:store|load", (args) => this.storeLoad(args));
    this.handlers.set("plugin:store|get", (args) => {
      const file = this.fileOf(args);
      const key = String(args.key);
      return [file.values.get(key) ?? null, file.values.has(key)];
    });
    this.handlers.set("plugin:store|set", (args) => {
      this.fileOf(args).values.set(String(args.key), structuredClone(args.value));
      return null;
    });
    this.handlers.set("plugin:store|has", (args) => this.fileOf(args).values.has(String(args.key)));
    this.handlers.set("plugin:store|delete", (args) => this.fileOf(args).values.delete(String(args.key)));
    this.handlers.set("plugin:store|keys", (args) => [...this.fileOf(args).values.keys()]);
    this.handlers.set("plugin:store|save", (args) => {
      const file = this.fileOf(args);
      file.written = JSON.stringify(
        Object.fromEntries([...file.values].sort(([a], [b]) => a.localeCompare(b))),
        null,
        2,
      );
      return null;
    });
    this.handlers.set("plugin:store|reload", () => null);
    this.handlers.set("plugin:credentials|get_all", () => ({
      storage: this.credentialsPersistent ? "secret-service" : "memory",
      message: "",
      keys: Object.fromEntries(this.credentials),
    }));
    this.handlers.set("plugin:credentials|set", (args) => {
      this.credentials.set(String(args.name), String(args.value));
      return null;
    });
    this.handlers.set("plugin:credentials|delete", (args) => {
      this.credentials.delete(String(args.name));
      return null;
    });
  }

  /** Puts a store file on "disk" before the app loads it. */
  seedFile(name: string, values: Record<string, unknown>): void {
    this.files.set(name, {
      values: new Map(Object.entries(structuredClone(values))),
      written: JSON.stringify(values, null, 2),
    });
  }

  /** What the store file holds on disk, parsed; undefined when never written. */
  disk(name: string): Record<string, unknown> | undefined {
    const written = this.files.get(name)?.written;
    return written ? (JSON.parse(written) as Record<string, unknown>) : undefined;
  }

  answer(cmd: string, handler: Handler): void {
    this.handlers.set(cmd, handler);
  }

  /** Makes every later call of `cmd` reject with `text`, until `heal`. */
  fail(cmd: string, text: string): void {
    this.failures.set(cmd, text);
  }

  heal(cmd: string): void {
    this.failures.delete(cmd);
  }

  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  async invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Command ${cmd} not found`;
    const plain = args && !(args instanceof Uint8Array) && !(args instanceof ArrayBuffer) ? args : {};
    try {
      return handler(plain);
    } catch (error: unknown) {
      throw errorText(error);
    }
  }

  listen(event: string, handler: EventHandler): number {
    const id = this.nextListener++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  unlisten(_event: string, id: number): void {
    this.listeners.delete(id);
  }

  emit(event: string, payload: unknown): void {
    for (const entry of [...this.listeners.values()]) if (entry.event === event) entry.handler({ event, payload });
  }

  /** Installs this fake as the page's door; answers a function that removes it again. */
  install(
    target: { __HALYX_INTERNALS__?: ShellInternals; __HALYX_SHELL__?: boolean } = globalThis as never,
  ): () => void {
    target.__HALYX_INTERNALS__ = this;
    target.__HALYX_SHELL__ = true;
    return () => {
      delete target.__HALYX_INTERNALS__;
      delete target.__HALYX_SHELL__;
    };
  }

  private storeLoad(args: Record<string, unknown>): number {
    const path = String(args.path);
    if (!this.files.has(path)) {
      const options = (args.options ?? {}) as { defaults?: Record<string, unknown> };
      this.files.set(path, { values: new Map(Object.entries(structuredClone(options.defaults ?? {}))), written: null });
    }
    const rid = this.nextRid++;
    this.rids.set(rid, path);
    return rid;
  }

  private fileOf(args: Record<string, unknown>): FakeStoreFile {
    const path = this.rids.get(Number(args.rid));
    const file = path === undefined ? undefined : this.files.get(path);
    if (!file) throw new Error("store: unknown resource id");
    return file;
  }
}

/** An in-memory stand-in for local storage, with switches for unreadable or full storage. */
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  failReads = false;
  failWrites = false;
  writes = 0;

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    if (this.failReads) throw new Error("storage unreadable");
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.writes += 1;
    this.items.set(key, String(value));
  }
}
