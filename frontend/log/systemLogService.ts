// The system log: a capped list of diagnostic entries kept in local storage. It captures the
// page's uncaught errors, unhandled rejections and console errors and warnings, besides what the
// app logs itself. Every entry passes the secret redactor before it is stored.

import type { TimerApi } from "../common/clock";
import { DebouncedWriter } from "../common/debouncedWriter";
import type { LogLevel } from "../common/logSink";
import { CONSOLE_ARG_MAX, formatLogValue, redactSecrets } from "./logFormat";
import { ListenerSet } from "../common/listenerSet";
import { asError } from "../common/errorText";
import { readLogEntries } from "./systemLogRead";

export type { LogLevel } from "../common/logSink";

export interface SystemLogEntry {
  id: string;
  ts: string;
  level: LogLevel;
  source: string;
  message: string;
  detail?: string;
  stack?: string;
}

export const SYSTEM_LOG_MAX_ENTRIES = 500;
export const SYSTEM_LOG_STORAGE_KEY = "corvanthe_halyx_system_logs_v1";
export const LEGACY_SYSTEM_LOG_STORAGE_KEY = "oruk_system_logs_v1";
const SAVE_DELAY_MS = 400;
const CONSOLE_MESSAGE_MAX = 2000;

/** The page facilities that the capture hooks into. */
export interface CaptureTarget {
  addEventListener(type: "error", listener: (event: ErrorEvent) => void): void;
  addEventListener(type: "unhandledrejection", listener: (event: PromiseRejectionEvent) => void): void;
  console: Pick<Console, "error" | "warn">;
}

export interface SystemLogDeps {
  storage: () => Storage | undefined;
  timers: TimerApi;
  now: () => number;
  /** The provider keys in use now; none of them may reach the stored log. */
  secrets: () => readonly string[];
  isShell: () => boolean;
  captureTarget: () => CaptureTarget | undefined;
}

function readStored(storage: Storage | undefined): SystemLogEntry[] {
  if (!storage) return [];
  try {
    let text = storage.getItem(SYSTEM_LOG_STORAGE_KEY);
    if (text === null) text = storage.getItem(LEGACY_SYSTEM_LOG_STORAGE_KEY);
    if (text === null) return [];
    return readLogEntries(JSON.parse(text), SYSTEM_LOG_MAX_ENTRIES);
  } catch {
    return [];
  }
}

function joinParts(...parts: (string | undefined)[]): string | undefined {
  const kept = parts.filter((part): part is string => !!part);
  return kept.length ? kept.join("\n") : undefined;
}

function indent(text: string): string {
  return text
    .split("\n")
    .map((line) => `    ${line}`)
    .join("\n");
}

/**
 * Library notices meant for the developer, kept in the console and out of the user's log: the 3D
 * field's renderer (@react-three/fiber 9.8.2, the latest release) makes a `THREE.Clock`, which
 * three 0.187 reports as deprecated every time a 3D view opens.
 */
const KNOWN_LIBRARY_NOTICES = ["THREE.Clock: This module has been deprecated"];

const isKnownLibraryNotice = (first: unknown): boolean =>
  typeof first === "string" && KNOWN_LIBRARY_NOTICES.some((notice) => first.startsWith(notice));

export class SystemLogService {
  private entries: readonly SystemLogEntry[];
  private readonly listeners = new ListenerSet();
  private readonly writer: DebouncedWriter;
  private counter = 0;
  private initialised = false;
  private appending = false;

  constructor(private readonly deps: SystemLogDeps) {
    this.entries = readStored(deps.storage());
    this.writer = new DebouncedWriter(deps.timers, SAVE_DELAY_MS, () => this.persist());
  }

  init(): void {
    if (this.initialised) return;
    this.initialised = true;
    this.logInfo(
      "system",
      "System log capture initialized",
      this.deps.isShell() ? "Corvanthe Halyx desktop shell" : "Web",
    );
    const target = this.deps.captureTarget();
    if (!target) return;
    target.addEventListener("error", (event) => this.captureWindowError(event));
    target.addEventListener("unhandledrejection", (event) => {
      const reason: unknown = event.reason;
      const error = asError(reason, formatLogValue);
      this.logError("unhandledrejection", "Unhandled promise rejection", error);
    });
    const originalError = target.console.error.bind(target.console);
    const originalWarn = target.console.warn.bind(target.console);
    target.console.error = (...args: unknown[]) => {
      originalError(...args);
      const detail =
        args.length > 1
          ? args
              .slice(1)
              .map((arg) => formatLogValue(arg, CONSOLE_ARG_MAX))
              .join(" ")
          : undefined;
      this.log("error", "console.error", this.consoleMessage(args), detail);
    };
    target.console.warn = (...args: unknown[]) => {
      originalWarn(...args);
      if (isKnownLibraryNotice(args[0])) return;
      this.log("warn", "console.warn", this.consoleMessage(args));
    };
  }

  log(level: LogLevel, source: string, message: string, detail?: string, stack?: string): void {
    // A listener (or the storage) that logs would recurse; such entries are dropped.
    if (this.appending) return;
    this.appending = true;
    try {
      const now = this.deps.now();
      this.counter += 1;
      const secrets = this.currentSecrets();
      const entry: SystemLogEntry = {
        id: `${now}-${this.counter}`,
        ts: new Date(now).toISOString(),
        level,
        source,
        message: redactSecrets(message, secrets),
      };
      if (detail) entry.detail = redactSecrets(detail, secrets);
      if (stack) entry.stack = redactSecrets(stack, secrets);
      this.entries = [...this.entries, entry].slice(-SYSTEM_LOG_MAX_ENTRIES);
      this.writer.schedule();
      this.notify();
    } finally {
      this.appending = false;
    }
  }

  logError(source: string, message: string, error?: unknown, detail?: string): void {
    if (error instanceof Error) {
      this.log("error", source, message, joinParts(detail, error.message), error.stack);
    } else if (error !== undefined) {
      this.log("error", source, message, joinParts(detail, formatLogValue(error)));
    } else {
      this.log("error", source, message, detail);
    }
  }

  logWarn(source: string, message: string, detail?: string): void {
    this.log("warn", source, message, detail);
  }

  logInfo(source: string, message: string, detail?: string): void {
    this.log("info", source, message, detail);
  }

  getEntries(): readonly SystemLogEntry[] {
    return this.entries;
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  clear(): void {
    this.entries = [];
    this.writer.cancel();
    try {
      this.deps.storage()?.removeItem(SYSTEM_LOG_STORAGE_KEY);
    } catch {
      // unreadable storage: the list is empty for this page anyway
    }
    this.notify();
  }

  exportText(): string {
    return this.entries
      .map((entry) => {
        const lines = [`[${entry.ts}] [${entry.level.toUpperCase()}] [${entry.source}] ${entry.message}`];
        if (entry.detail) lines.push("  Detail:", indent(entry.detail));
        if (entry.stack) lines.push("  Stack:", indent(entry.stack));
        return lines.join("\n");
      })
      .join("\n\n---\n\n");
  }

  private consoleMessage(args: unknown[]): string {
    return args
      .map((arg) => formatLogValue(arg, CONSOLE_ARG_MAX))
      .join(" ")
      .slice(0, CONSOLE_MESSAGE_MAX);
  }

  private captureWindowError(event: ErrorEvent): void {
    const thrown: unknown = event.error;
    const isError = thrown instanceof Error;
    const detail = joinParts(
      event.filename ? `File: ${event.filename}` : undefined,
      event.lineno ? `Line: ${event.lineno}:${event.colno ?? 0}` : undefined,
      thrown !== undefined && thrown !== null && !isError ? formatLogValue(thrown) : undefined,
    );
    this.logError("window.error", event.message || "Unknown error", isError ? thrown : undefined, detail);
  }

  private currentSecrets(): readonly string[] {
    try {
      return this.deps.secrets();
    } catch {
      return [];
    }
  }

  // A failing listener is not logged: it would recurse.
  private notify(): void {
    this.listeners.notify();
  }

  private persist(): void {
    try {
      this.deps.storage()?.setItem(SYSTEM_LOG_STORAGE_KEY, JSON.stringify(this.entries.slice(-SYSTEM_LOG_MAX_ENTRIES)));
    } catch {
      // storage full or blocked: the list lives for this page only
    }
  }
}
