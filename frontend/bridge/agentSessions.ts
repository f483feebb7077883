// One session per agent name for the life of the page. Names are not verified — one token serves
// every agent — so a name only keys its counters and the tier the user granted it.

export const AGENT_TIERS = ["observe", "act", "autonomous"] as const;
export type AgentTier = (typeof AGENT_TIERS)[number];
export const MAX_AGENT_SESSIONS = 100;
const NAME_CHARS = 80;
const VERSION_CHARS = 40;

export interface SessionCounters {
  calls: number;
  byMethod: Record<string, number>;
  approvalsRequested: number;
  approved: number;
  denied: number;
  expired: number;
  autoApproved: number;
  runsStarted: number;
  errorsByCode: Record<string, number>;
}

export interface AgentSession {
  name: string;
  key: string;
  version?: string;
  tier: AgentTier;
  firstSeen: number;
  lastSeen: number;
  tierUpgradePending: boolean;
  counters: SessionCounters;
  compiles: { day: string; count: number };
}

export type SessionInfo = Omit<AgentSession, "compiles">;

export function tierRank(tier: string): number {
  return AGENT_TIERS.indexOf(tier as AgentTier);
}

export function isAgentTier(value: unknown): value is AgentTier {
  return typeof value === "string" && tierRank(value) >= 0;
}

/** The key of sessions and grants: the name trimmed, lower-cased and cut to 80 characters. */
export function agentKey(name: string): string {
  return name.trim().toLowerCase().slice(0, NAME_CHARS);
}

export interface TierSource {
  grants: Record<string, unknown>;
  defaultTier: string;
}

export function grantedTier(key: string, settings: TierSource): AgentTier {
  const granted = Object.hasOwn(settings.grants, key) ? settings.grants[key] : undefined;
  if (isAgentTier(granted)) return granted;
  return isAgentTier(settings.defaultTier) ? settings.defaultTier : "observe";
}

export const emptyCounters = (): SessionCounters => ({
  calls: 0,
  byMethod: {},
  approvalsRequested: 0,
  approved: 0,
  denied: 0,
  expired: 0,
  autoApproved: 0,
  runsStarted: 0,
  errorsByCode: {},
});

export class AgentSessions {
  private readonly sessions = new Map<string, AgentSession>();
  /** The order of each session's last call: calls within one millisecond still come in order. */
  private readonly lastCall = new Map<string, number>();
  private calls = 0;

  /**
   * The session of the request's agent, made when new. Past the cap, a new name forgets the least
   * recently seen session that nothing still waits on.
   */
  touch(
    agent: unknown,
    now: number,
    settings: TierSource,
    busy: (key: string) => boolean,
  ): { session: AgentSession; created: boolean } {
    const member = (field: string) =>
      typeof agent === "object" && agent !== null ? (agent as Record<string, unknown>)[field] : undefined;
    const rawName = member("name");
    const name = (typeof rawName === "string" && rawName.trim() ? rawName.trim() : "unnamed-agent").slice(
      0,
      NAME_CHARS,
    );
    const key = agentKey(name);
    const rawVersion = member("version");
    let session = this.sessions.get(key);
    const created = !session;
    if (!session) {
      if (this.sessions.size >= MAX_AGENT_SESSIONS) this.evict(busy);
      session = {
        name,
        key,
        tier: "observe",
        firstSeen: now,
        lastSeen: now,
        tierUpgradePending: false,
        counters: emptyCounters(),
        compiles: { day: "", count: 0 },
      };
      this.sessions.set(key, session);
    }
    if (typeof rawVersion === "string") session.version = rawVersion.slice(0, VERSION_CHARS);
    session.tier = grantedTier(key, settings);
    session.lastSeen = now;
    this.lastCall.set(key, ++this.calls);
    return { session, created };
  }

  get(key: string): AgentSession | undefined {
    return this.sessions.get(key);
  }

  list(): SessionInfo[] {
    return [...this.sessions.values()].map(({ compiles: _compiles, ...info }) => structuredClone(info));
  }

  clear(): void {
    this.sessions.clear();
    this.lastCall.clear();
  }

  private evict(busy: (key: string) => boolean): void {
    const idle = [...this.sessions.values()]
      .filter((s) => !s.tierUpgradePending && !busy(s.key))
      .sort((a, b) => (this.lastCall.get(a.key) ?? 0) - (this.lastCall.get(b.key) ?? 0));
    if (!idle[0]) return;
    this.sessions.delete(idle[0].key);
    this.lastCall.delete(idle[0].key);
  }
}
