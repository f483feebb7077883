import { useEffect, useState } from "react";
import type { TimerApi } from "../../common/clock";
import { useService } from "../../ui/useService";
import type { AgentBridgeHost, BridgeSettingsPort } from "../agentBridgeHost";
import { AGENT_TIERS } from "../agentSessions";
import { BridgeActivity, BridgeAgents } from "./BridgeAgents";
import { BridgeNumberField } from "./BridgeNumberField";
import {
  BRIDGE_NUMBER_FIELDS,
  CATEGORY_LABELS,
  COPY_TICK_MS,
  MCP_CONFIG_TEXT,
  TIER_CHOICES,
  listenerLine,
} from "./bridgeViewModel";

export type BridgeHostView = Pick<
  AgentBridgeHost,
  "getState" | "subscribe" | "setEnabled" | "regenerateToken" | "killSwitch" | "setAgentTier"
>;

export interface AgentBridgeSettingsProps {
  host: BridgeHostView;
  settings: BridgeSettingsPort;
  now: () => number;
  timers: TimerApi;
  copyText: (text: string) => Promise<void>;
}

const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";
const box = "space-y-2 rounded border border-zinc-800 p-3";

/** The Agent Bridge tab: the live bridge settings, written at once (the dialog's Save skips them). */
export function AgentBridgeSettings({ host, settings, now, timers, copyText }: AgentBridgeSettingsProps) {
  const state = useService(host.subscribe, host.getState);
  const bridge = useService(settings.subscribe, () => settings.resolveAgentBridge());
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const handle = timers.setTimeout(() => setCopied(false), COPY_TICK_MS);
    return () => timers.clearTimeout(handle);
  }, [copied, timers]);
  // A failed save is logged by the settings service and the tab keeps showing the stored value.
  const write = (patch: Partial<typeof bridge>) =>
    void settings.updateSettings({ agentBridge: patch }).catch(() => undefined);
  const copy = () =>
    void copyText(MCP_CONFIG_TEXT).then(
      () => setCopied(true),
      () => undefined,
    );
  const togglePinned = (id: string, on: boolean) =>
    write({
      pinnedCategories: on ? [...bridge.pinnedCategories, id] : bridge.pinnedCategories.filter((c) => c !== id),
    });

  return (
    <div className="space-y-4">
      <p className="text-xs text-zinc-400">
        Coding agents and any Model Context Protocol client or script can drive Halyx through the &quot;halyx&quot;
        command-line tool or &quot;halyx mcp&quot;. The bridge listens on 127.0.0.1 only, needs a token that rotates on
        every start, and every agent action goes through the same engine, verification and consequential-action gates as
        your own missions.
      </p>
      {!state.supported && (
        <p className="rounded border border-amber-700 p-2 text-xs text-amber-300">
          The Agent Bridge runs in the Halyx desktop app. It cannot be enabled in a browser session.
        </p>
      )}
      <section className={box}>
        <label className="flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            role="switch"
            checked={bridge.enabled}
            disabled={!state.supported}
            onChange={(event) => void host.setEnabled(event.target.checked).catch(() => undefined)}
          />
          Enable Agent Bridge
        </label>
        <p className="text-xs text-zinc-400" data-testid="bridge-listener">
          {listenerLine({ ...state, enabled: bridge.enabled })}
        </p>
        {state.error && <p className="text-xs text-red-400">{state.error}</p>}
        {state.discoveryPath && (
          <p className="font-mono text-[11px] text-zinc-500">Discovery file: {state.discoveryPath}</p>
        )}
        {bridge.enabled && (
          <div className="flex gap-2">
            <button type="button" className={button} onClick={() => void host.regenerateToken()}>
              Regenerate token
            </button>
            <button type="button" className={button} onClick={() => void host.killSwitch()}>
              Disconnect all &amp; disable
            </button>
          </div>
        )}
      </section>
      <section className={box} aria-label="Connect an agent">
        <h3 className="text-sm font-semibold">Connect an agent</h3>
        <p className="text-xs text-zinc-400">
          Install the halyx command-line tool, then run &quot;halyx doctor&quot; to check that it reaches this app. The
          tool comes separately from Halyx; any script can make the same calls over HTTP with the token from the
          discovery file (the README shows them with curl). A Model Context Protocol client takes this configuration:
        </p>
        <pre className="rounded bg-zinc-900 p-2 font-mono text-[11px]" data-testid="mcp-config">
          {MCP_CONFIG_TEXT}
        </pre>
        <button type="button" className={button} onClick={copy}>
          {copied ? "✓ Copied" : "Copy MCP config"}
        </button>
      </section>
      <section className={box} aria-label="Tier for new agents">
        <h3 className="text-sm font-semibold">Tier for new agents</h3>
        {AGENT_TIERS.map((tier) => (
          <label key={tier} className="flex items-start gap-2 text-xs">
            <input
              type="radio"
              name="agent-bridge-default-tier"
              value={tier}
              checked={bridge.defaultTier === tier}
              onChange={() => write({ defaultTier: tier })}
            />
            <span>
              <span className="font-medium">{tier}</span> <span className="text-zinc-400">{TIER_CHOICES[tier]}</span>
            </span>
          </label>
        ))}
      </section>
      <section className={box} aria-label="Always ask me, even for autonomous agents">
        <h3 className="text-sm font-semibold">Always ask me, even for autonomous agents</h3>
        <div className="grid grid-cols-2 gap-1">
          {CATEGORY_LABELS.map(([id, label]) => (
            <label key={id} className="flex items-center gap-2 text-xs">
              <input
                type="checkbox"
                checked={bridge.pinnedCategories.includes(id)}
                onChange={(event) => togglePinned(id, event.target.checked)}
              />
              {label}
            </label>
          ))}
        </div>
      </section>
      <section className={box}>
        <BridgeNumberField
          label="Approval timeout (seconds)"
          value={bridge.approvalTimeoutSec}
          parse={BRIDGE_NUMBER_FIELDS.approvalTimeoutSec}
          commit={(value) => write({ approvalTimeoutSec: value })}
        />
        <BridgeNumberField
          label="Plan compiles per agent per day"
          value={bridge.maxCompilesPerDay}
          parse={BRIDGE_NUMBER_FIELDS.maxCompilesPerDay}
          commit={(value) => write({ maxCompilesPerDay: value })}
        />
        <BridgeNumberField
          label="Fixed port (0 = pick a free one)"
          value={bridge.port}
          parse={BRIDGE_NUMBER_FIELDS.port}
          commit={(value) => write({ port: value })}
        />
        <label className="flex items-center gap-2 text-xs">
          <input
            type="checkbox"
            checked={bridge.allowConcurrentActions}
            onChange={(event) => write({ allowConcurrentActions: event.target.checked })}
          />
          Allow agent clicks/typing while a mission runs (risky — can corrupt the run)
        </label>
      </section>
      <BridgeAgents
        sessions={state.sessions}
        grants={bridge.grants}
        defaultTier={bridge.defaultTier}
        now={now()}
        setTier={(name, tier) => void host.setAgentTier(name, tier).catch(() => undefined)}
      />
      <BridgeActivity activity={state.activity} />
    </div>
  );
}
