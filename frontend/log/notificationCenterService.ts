// The notification center: a capped feed of user-facing alerts kept in local storage, each
// read or unread, raised to the operating system when escalation is on and the window is hidden.

import type { TimerApi } from "../common/clock";
import { DebouncedWriter } from "../common/debouncedWriter";
import { ListenerSet } from "../common/listenerSet";
import { newestPerKey } from "../common/newestPerKey";
import { numberOr, oneOf, readEach } from "../common/readByType";

export type NotificationSeverity = "info" | "success" | "warn" | "error";

export interface AppNotification {
  id: string;
  ts: number;
  kind: string;
  severity: NotificationSeverity;
  title: string;
  body?: string;
  read: boolean;
}

export interface NotifyInput {
  kind: string;
  severity?: NotificationSeverity;
  title: string;
  body?: string;
}

export const NOTIFICATION_MAX_ENTRIES = 100;
export const NOTIFICATION_STORAGE_KEY = "corvanthe_halyx_notifications_v1";
const SAVE_DELAY_MS = 400;
const TITLE_MAX = 200;
const BODY_MAX = 1000;

/** The operating system's notifications as the page sees them. */
export interface OsNotifier {
  pageHidden(): boolean;
  permitted(): boolean;
  show(title: string, body: string | undefined): void;
}

export interface NotificationCenterDeps {
  storage: () => Storage | undefined;
  timers: TimerApi;
  now: () => number;
  os: OsNotifier;
}

const SEVERITIES: readonly NotificationSeverity[] = ["info", "success", "warn", "error"];

/**
 * A stored notification, or null unless it holds the members every view and action relies on: a
 * text id, kind and title, a number ts and a boolean read. The rest is read by type, so a bad body
 * or severity costs only that member.
 */
function readNotification(value: unknown): AppNotification | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const entry = value as Record<string, unknown>;
  const ts = numberOr(entry.ts, null);
  if (typeof entry.id !== "string" || typeof entry.kind !== "string" || typeof entry.title !== "string") return null;
  if (ts === null || typeof entry.read !== "boolean") return null;
  const notification: AppNotification = {
    id: entry.id,
    ts,
    kind: entry.kind,
    severity: oneOf(SEVERITIES, entry.severity) ?? "info",
    title: entry.title.slice(0, TITLE_MAX),
    read: entry.read,
  };
  if (typeof entry.body === "string") notification.body = entry.body.slice(0, BODY_MAX);
  return notification;
}

function readStored(storage: Storage | undefined): AppNotification[] {
  if (!storage) return [];
  try {
    const text = storage.getItem(NOTIFICATION_STORAGE_KEY);
    if (text === null) return [];
    const parsed: unknown = JSON.parse(text);
    // One entry per id: "mark read" and the feed's keys address one entry by it.
    const entries = newestPerKey(
      readEach(parsed, readNotification),
      (entry) => entry.id,
      (entry) => entry.ts,
    );
    return entries.slice(-NOTIFICATION_MAX_ENTRIES);
  } catch {
    return [];
  }
}

export class NotificationCenterService {
  /** Oldest first, replaced whole on every change. */
  private items: AppNotification[];
  private newestFirst: AppNotification[] | null = null;
  private readonly listeners = new ListenerSet();
  private readonly writer: DebouncedWriter;
  private counter = 0;
  private escalation = false;

  constructor(private readonly deps: NotificationCenterDeps) {
    this.items = readStored(deps.storage());
    this.writer = new DebouncedWriter(deps.timers, SAVE_DELAY_MS, () => this.persist());
  }

  notify(input: NotifyInput): AppNotification {
    const now = this.deps.now();
    const notification: AppNotification = {
      id: this.freshId(now),
      ts: now,
      kind: input.kind,
      severity: input.severity ?? "info",
      title: input.title.slice(0, TITLE_MAX),
      read: false,
    };
    if (input.body !== undefined) notification.body = input.body.slice(0, BODY_MAX);
    this.change([...this.items, notification].slice(-NOTIFICATION_MAX_ENTRIES));
    this.escalate(notification);
    return notification;
  }

  /** Newest first: a copy of the caller's own. */
  list(): AppNotification[] {
    return [...this.getSnapshot()];
  }

  /** Newest first, for views: the same array until the list changes, so it must not be changed. */
  getSnapshot = (): readonly AppNotification[] => {
    this.newestFirst ??= [...this.items].reverse();
    return this.newestFirst;
  };

  unreadCount(): number {
    return this.items.filter((item) => !item.read).length;
  }

  markRead(id: string): void {
    if (!this.items.some((item) => item.id === id && !item.read)) return;
    this.change(this.items.map((item) => (item.id === id ? { ...item, read: true } : item)));
  }

  markAllRead(): void {
    if (!this.items.some((item) => !item.read)) return;
    this.change(this.items.map((item) => (item.read ? item : { ...item, read: true })));
  }

  clear(): void {
    this.items = [];
    this.newestFirst = null;
    this.writer.cancel();
    try {
      this.deps.storage()?.removeItem(NOTIFICATION_STORAGE_KEY);
    } catch {
      // unreadable storage: nothing to remove
    }
    this.notifyListeners();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  setOsEscalation(on: boolean): void {
    this.escalation = on;
  }

  /** The next id of this page; a stored entry made in the same millisecond by an earlier page keeps its own. */
  private freshId(now: number): string {
    let id: string;
    do {
      this.counter += 1;
      id = `ntf_${now}_${this.counter}`;
    } while (this.items.some((item) => item.id === id));
    return id;
  }

  private change(next: AppNotification[]): void {
    this.items = next;
    this.newestFirst = null;
    this.writer.schedule();
    this.notifyListeners();
  }

  private notifyListeners(): void {
    this.listeners.notify();
  }

  private escalate(notification: AppNotification): void {
    if (!this.escalation) return;
    if (notification.severity !== "warn" && notification.severity !== "error") return;
    try {
      const os = this.deps.os;
      if (!os.pageHidden() || !os.permitted()) return;
      os.show(notification.title, notification.body);
    } catch {
      // the OS refused: the feed still has it
    }
  }

  private persist(): void {
    try {
      this.deps
        .storage()
        ?.setItem(NOTIFICATION_STORAGE_KEY, JSON.stringify(this.items.slice(-NOTIFICATION_MAX_ENTRIES)));
    } catch {
      // storage full or blocked: the feed lives for this page only
    }
  }
}
