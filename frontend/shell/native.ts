// The one door to the native shell. Only this module touches the shell's internals object,
// which the host injects into our own pages before any script runs. Every other module calls
// `invoke`, `listen` or one of the plugin wrappers below, after testing `isDesktopShellRuntime`.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;
export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;

export interface ShellInternals {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): number;
  unlisten(event: string, id: number): void;
  /** Set by the shell under test automation: the loopback maker origin, or "" for none. */
  makerOrigin?: string;
}

declare global {
  interface Window {
    __HALYX_INTERNALS__?: ShellInternals;
    __HALYX_SHELL__?: boolean;
  }
}

export const DESKTOP_APP_REQUIRED = "This needs the Corvanthe Halyx desktop app.";

function internals(): ShellInternals | undefined {
  return typeof window === "undefined" ? undefined : window.__HALYX_INTERNALS__;
}

export function isDesktopShellRuntime(): boolean {
  if (typeof window === "undefined") return false;
  if (window.__HALYX_INTERNALS__) return true;
  return window.__HALYX_SHELL__ === true;
}

export function isDesktopShellWindows(): boolean {
  if (typeof navigator === "undefined") return false;
  if (/windows/i.test(navigator.userAgent ?? "")) return true;
  return (navigator.platform ?? "").startsWith("Win");
}

/** Calls a native command; a rejection carries the command's error text (a string). */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const door = internals();
  if (!door) throw new Error(DESKTOP_APP_REQUIRED);
  return (await door.invoke(cmd, args)) as T;
}

export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const door = internals();
  if (!door) return () => {};
  const id = door.listen(event, handler as EventHandler);
  return () => door.unlisten(event, id);
}

// ---------------------------------------------------------------------------------------------
// Store plugin: JSON files in the app data folder. `load` answers a resource id that the other
// calls name; one file is one in-memory instance in the shell, shared by every handle.

export interface StoreLoadOptions {
  /** Applied only when the file does not exist yet. */
  defaults?: Record<string, unknown>;
  autoSave?: boolean | number;
}

export interface StoreHandle {
  readonly path: string;
  /** Set when the shell found the file unreadable and moved it aside under this name. */
  readonly movedAside?: string;
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  has(key: string): Promise<boolean>;
  delete(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  save(): Promise<void>;
  reload(): Promise<void>;
}

type Invoker = <T>(cmd: string, args?: InvokeArgs) => Promise<T>;

class PluginStore implements StoreHandle {
  constructor(
    readonly path: string,
    private readonly rid: number,
    private readonly call: Invoker,
    readonly movedAside?: string,
  ) {}

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, exists] = await this.call<[T, boolean]>("plugin:store|get", { rid: this.rid, key });
    return exists ? value : undefined;
  }
  async set(key: string, value: unknown): Promise<void> {
    await this.call("plugin:store|set", { rid: this.rid, key, value });
  }
  has(key: string): Promise<boolean> {
    return this.call<boolean>("plugin:store|has", { rid: this.rid, key });
  }
  delete(key: string): Promise<boolean> {
    return this.call<boolean>("plugin:store|delete", { rid: this.rid, key });
  }
  keys(): Promise<string[]> {
    return this.call<string[]>("plugin:store|keys", { rid: this.rid });
  }
  async save(): Promise<void> {
    await this.call("plugin:store|save", { rid: this.rid });
  }
  async reload(): Promise<void> {
    await this.call("plugin:store|reload", { rid: this.rid });
  }
}

export async function loadStore(
  path: string,
  options: StoreLoadOptions = {},
  call: Invoker = invoke,
): Promise<StoreHandle> {
  // The shell answers the resource id, or {rid, movedAside} when it had to set a corrupt file aside.
  const reply = await call<number | { rid: number; movedAside?: unknown }>("plugin:store|load", { path, options });
  if (typeof reply === "number") return new PluginStore(path, reply, call);
  const movedAside = typeof reply.movedAside === "string" && reply.movedAside ? reply.movedAside : undefined;
  return new PluginStore(path, Number(reply.rid), call, movedAside);
}

// ---------------------------------------------------------------------------------------------
// Credentials plugin: the protected storage of the seven provider keys.

export const CREDENTIAL_NAMES = [
  "google",
  "anthropic",
  "openai",
  "openCodeGo",
  "openRouter",
  "corvanthe",
  "openAiCompatible",
] as const;
export type CredentialName = (typeof CREDENTIAL_NAMES)[number];

export interface CredentialSnapshot {
  keys: Partial<Record<CredentialName, string>>;
  /** False when the shell keeps keys in memory only (no protected storage answered). */
  persistent: boolean;
}

function isCredentialName(name: string): name is CredentialName {
  return (CREDENTIAL_NAMES as readonly string[]).includes(name);
}

function pickCredentials(source: unknown): Partial<Record<CredentialName, string>> {
  const keys: Partial<Record<CredentialName, string>> = {};
  if (!source || typeof source !== "object") return keys;
  for (const [name, value] of Object.entries(source as Record<string, unknown>)) {
    if (isCredentialName(name) && typeof value === "string") keys[name] = value;
  }
  return keys;
}

export const CREDENTIALS_REPLY_INVALID = "credentials: the shell's reply holds no keys";

export const credentials = {
  /** Answers the stored keys; the shell replies {storage: "secret-service" | "memory", message, keys}. */
  async getAll(call: Invoker = invoke): Promise<CredentialSnapshot> {
    const reply = await call<unknown>("plugin:credentials|get_all", {});
    const record = reply && typeof reply === "object" ? (reply as { keys?: unknown; storage?: unknown }) : {};
    if (!record.keys || typeof record.keys !== "object") throw new Error(CREDENTIALS_REPLY_INVALID);
    return { keys: pickCredentials(record.keys), persistent: record.storage !== "memory" };
  },
  async set(name: CredentialName, value: string, call: Invoker = invoke): Promise<void> {
    await call("plugin:credentials|set", { name, value });
  },
  async delete(name: CredentialName, call: Invoker = invoke): Promise<void> {
    await call("plugin:credentials|delete", { name });
  },
};

// ---------------------------------------------------------------------------------------------
// Shell, process, updater and app information.

export const shell = {
  async open(target: string, call: Invoker = invoke): Promise<void> {
    await call("plugin:shell|open", { path: target });
  },
  /** Runs the scoped interpreter; the shell admits only its fixed argument forms. */
  execute(args: string[], call: Invoker = invoke): Promise<{ code: number | null; stdout: string; stderr: string }> {
    return call("plugin:shell|execute", { program: "corvanthe-cmd", args, options: {} });
  },
};

export const processControl = {
  async exit(code = 0, call: Invoker = invoke): Promise<void> {
    await call("plugin:process|exit", { code });
  },
  async restart(call: Invoker = invoke): Promise<void> {
    await call("plugin:process|restart", {});
  },
};

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

export type UpdaterEvent =
  | { event: "Started"; data: { contentLength: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

export const updater = {
  /** Answers the offered update, or null when none is newer. */
  async check(call: Invoker = invoke): Promise<UpdateInfo | null> {
    const reply = await call<UpdateInfo | null>("plugin:updater|check", {});
    return reply && typeof reply.version === "string" ? reply : null;
  },
  async downloadAndInstall(channel: string, call: Invoker = invoke): Promise<void> {
    await call("plugin:updater|download_and_install", { onEvent: channel });
  },
};

export const app = {
  version(call: Invoker = invoke): Promise<string> {
    return call<string>("plugin:app|version", {});
  },
};

// ---------------------------------------------------------------------------------------------
// The maker's web origin: where the installer and its release manifest are hosted. It equals the
// shell's own constant; under test automation the shell hands the page a loopback origin, or an
// empty one so that no check leaves the machine.

export const MAKER_ORIGIN = "https://corvanthe.ai/";

export function makerOrigin(): string {
  const given = internals()?.makerOrigin;
  return typeof given === "string" ? given : MAKER_ORIGIN;
}

export interface HeadReply {
  status: number;
  headers: Record<string, unknown>;
}

/** A HEAD request under the maker's origin, made by the shell; a rejection carries its error text. */
export async function fetchHead(url: string, timeoutMs: number, call: Invoker = invoke): Promise<HeadReply> {
  const reply = await call<unknown>("native_fetch_head", { url, timeoutMs });
  const record = reply && typeof reply === "object" ? (reply as { status?: unknown; headers?: unknown }) : {};
  const headers =
    record.headers && typeof record.headers === "object" ? (record.headers as Record<string, unknown>) : {};
  return { status: Number(record.status) || 0, headers };
}
