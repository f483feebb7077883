import type { AgentTier, SessionInfo } from "../agentSessions";
import { AGENT_TIERS } from "../agentSessions";
import type { ActivityEntry } from "../gatewayRecords";
import { NAMES_UNVERIFIED, absentGrants, agentLine, agentTitle, clockTime } from "./bridgeViewModel";

export interface BridgeAgentsProps {
  sessions: readonly SessionInfo[];
  grants: Record<string, unknown>;
  defaultTier: AgentTier;
  now: number;
  setTier: (name: string, tier: AgentTier | null) => void;
}

function TierSelect({
  value,
  defaultTier,
  onChange,
}: {
  value: string;
  defaultTier: AgentTier;
  onChange: (tier: AgentTier | null) => void;
}) {
  return (
    <select
      title="Tier granted to this agent name"
      className="rounded border border-zinc-700 bg-zinc-900 px-1 py-0.5 text-xs"
      value={value}
      onChange={(event) => onChange((event.target.value || null) as AgentTier | null)}
    >
      <option value="">default ({defaultTier})</option>
      {AGENT_TIERS.map((tier) => (
        <option key={tier} value={tier}>
          {tier}
        </option>
      ))}
    </select>
  );
}

const grantOf = (grants: Record<string, unknown>, key: string) =>
  typeof grants[key] === "string" && (AGENT_TIERS as readonly string[]).includes(grants[key] as string)
    ? (grants[key] as string)
    : "";

/** Every agent of this page life and every granted name, each with its tier. */
export function BridgeAgents({ sessions, grants, defaultTier, now, setTier }: BridgeAgentsProps) {
  const absent = absentGrants(sessions, grants);
  return (
    <section className="space-y-2" aria-label="Agents">
      <h3 className="text-sm font-semibold">Agents</h3>
      <p className="text-xs text-zinc-500">{NAMES_UNVERIFIED}</p>
      {sessions.length === 0 && absent.length === 0 && (
        <p className="text-xs text-zinc-500">No agent has connected yet.</p>
      )}
      <ul className="space-y-1">
        {sessions.map((session) => (
          <li key={session.key} className="flex items-center justify-between gap-2 text-xs" data-agent={session.key}>
            <span>
              <span className="font-medium">{agentTitle(session)}</span>
              <span className="block text-zinc-500">{agentLine(session, now)}</span>
            </span>
            <TierSelect
              value={grantOf(grants, session.key)}
              defaultTier={defaultTier}
              onChange={(tier) => setTier(session.name, tier)}
            />
          </li>
        ))}
        {absent.map((key) => (
          <li key={key} className="flex items-center justify-between gap-2 text-xs" data-agent={key}>
            <span>
              <span className="font-medium">{key}</span>{" "}
              <span className="text-zinc-500">(not connected this session)</span>
            </span>
            <TierSelect
              value={grantOf(grants, key)}
              defaultTier={defaultTier}
              onChange={(tier) => setTier(key, tier)}
            />
          </li>
        ))}
      </ul>
    </section>
  );
}

export function BridgeActivity({ activity }: { activity: readonly ActivityEntry[] }) {
  return (
    <section className="space-y-1" aria-label="Recent agent activity">
      <h3 className="text-sm font-semibold">Recent agent activity</h3>
      <ul className="space-y-0.5 font-mono text-[11px]">
        {activity.map((entry, index) => (
          <li key={`${entry.ts}_${index}`} className={entry.ok ? "text-zinc-400" : "text-red-400"}>
            {clockTime(entry.ts)} {entry.agentName} {entry.summary}
            {!entry.ok && entry.code ? ` → ${entry.code}` : ""}
          </li>
        ))}
      </ul>
    </section>
  );
}
