// Estimated token use: totals since the page loaded and a daily record of the last 30 days.

import { localDayKey } from "../common/localDay";
import type { TimerApi } from "../common/clock";
import { ListenerSet } from "../common/listenerSet";

export const USAGE_STORAGE_KEY = "corvanthe_halyx_llm_usage_daily_v1";
const DAYS_KEPT = 30;
const SAVE_DEBOUNCE_MS = 1000;

export interface UsageDay {
  date: string;
  tokens: number;
  calls: number;
}

export interface UsageSummary {
  sessionTokens: number;
  sessionCalls: number;
  todayTokens: number;
  last7DaysTokens: number;
  days: UsageDay[];
}

export interface UsageDeps {
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  now: () => number;
  timers: TimerApi;
}

/** The local date as "YYYY-MM-DD", the key of a usage day. */
export const localDate = localDayKey;

const count = (n: number) => (Number.isFinite(n) && n > 0 ? n : 0);

/** An open count of the tokens used from its opening on; `close` answers the count and stops it. */
export interface UsageScope {
  close(): number;
}

export class LlmUsage {
  private days: UsageDay[] | null = null;
  private sessionTokens = 0;
  private sessionCalls = 0;
  private saveTimer: unknown = null;
  private readonly listeners = new ListenerSet();
  private scopeDepth = 0;
  private scopeTokens = 0;
  // Open scopes count independently: a skill run and a distillation may overlap.
  private readonly openScopes = new Set<{ tokens: number }>();

  constructor(private readonly deps: UsageDeps) {}

  private load(): UsageDay[] {
    if (this.days) return this.days;
    let parsed: unknown = [];
    try {
      parsed = JSON.parse(this.deps.storage?.getItem(USAGE_STORAGE_KEY) ?? "[]");
    } catch {
      parsed = [];
    }
    this.days = Array.isArray(parsed)
      ? parsed
          .filter(
            (d): d is UsageDay =>
              typeof d === "object" && d !== null && typeof d.date === "string" && typeof d.tokens === "number",
          )
          .map((d) => ({ date: d.date, tokens: d.tokens, calls: typeof d.calls === "number" ? d.calls : 0 }))
      : [];
    return this.days;
  }

  recordLlmUsage(promptChars: number, replyChars: number): void {
    const tokens = Math.ceil((count(promptChars) + count(replyChars)) / 4);
    this.sessionTokens += tokens;
    this.sessionCalls += 1;
    const days = this.load();
    const today = localDate(this.deps.now());
    const last = days[days.length - 1];
    if (last && last.date === today) {
      last.tokens += tokens;
      last.calls += 1;
    } else {
      days.push({ date: today, tokens, calls: 1 });
      if (days.length > DAYS_KEPT) days.splice(0, days.length - DAYS_KEPT);
    }
    if (this.saveTimer !== null) this.deps.timers.clearTimeout(this.saveTimer);
    this.saveTimer = this.deps.timers.setTimeout(() => {
      this.saveTimer = null;
      try {
        this.deps.storage?.setItem(USAGE_STORAGE_KEY, JSON.stringify(this.load().slice(-DAYS_KEPT)));
      } catch {
        // a failing save is ignored
      }
    }, SAVE_DEBOUNCE_MS);
    this.listeners.notify();
    if (this.scopeDepth > 0) this.scopeTokens += tokens;
    for (const scope of this.openScopes) scope.tokens += tokens;
  }

  /**
   * Counts every token from now until `close`, whatever else is open meanwhile; unlike
   * `measureLlmTokens` it can span work that does not end inside one call (a whole run).
   */
  openUsageScope(): UsageScope {
    const scope = { tokens: 0 };
    this.openScopes.add(scope);
    return {
      close: () => {
        if (!this.openScopes.delete(scope)) return 0;
        return scope.tokens;
      },
    };
  }

  getLlmUsageSummary(time: number = this.deps.now()): UsageSummary {
    const days = this.load();
    const today = localDate(time);
    const d = new Date(time);
    const weekStart = localDate(new Date(d.getFullYear(), d.getMonth(), d.getDate() - 6).getTime());
    return {
      sessionTokens: this.sessionTokens,
      sessionCalls: this.sessionCalls,
      todayTokens: days.find((e) => e.date === today)?.tokens ?? 0,
      last7DaysTokens: days.filter((e) => e.date >= weekStart).reduce((sum, e) => sum + e.tokens, 0),
      days: days.map((e) => ({ ...e })),
    };
  }

  /** Forgets every day and this page's totals; a pending save would otherwise write them back. */
  clear(): void {
    if (this.saveTimer !== null) this.deps.timers.clearTimeout(this.saveTimer);
    this.saveTimer = null;
    this.days = [];
    this.sessionTokens = 0;
    this.sessionCalls = 0;
    try {
      this.deps.storage?.setItem(USAGE_STORAGE_KEY, "[]");
    } catch {
      // A refused storage keeps nothing new either.
    }
    this.listeners.notify();
  }

  subscribeLlmUsage = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  async measureLlmTokens<T>(work: () => Promise<T>): Promise<{ result: T; tokens: number }> {
    if (this.scopeDepth === 0) this.scopeTokens = 0;
    this.scopeDepth++;
    let closed = false;
    const close = () => {
      if (closed) return 0;
      closed = true;
      this.scopeDepth--;
      if (this.scopeDepth > 0) return 0;
      const tokens = this.scopeTokens;
      this.scopeTokens = 0;
      return tokens;
    };
    try {
      const result = await work();
      return { result, tokens: close() };
    } finally {
      close();
    }
  }
}
