import { useEffect, useState } from "react";
import { Bot, Globe, Settings, Shirt } from "lucide-react";
import { errorText } from "../common/errorText";
import type { FrameLayout } from "./frameLayout";
import { tailorBadge } from "./frameModel";
import type { AgentBridgeFrameServices, ShellProbe } from "./frameServices";
import { AgentBridgeChip } from "../bridge/views/AgentBridgeChip";
import { useService } from "../ui/useService";

/** The header's status: the shell's version, proving the road page → native → page. */
function ShellStatus({ shell }: { shell: ShellProbe }) {
  const [answer, setAnswer] = useState("…");
  useEffect(() => {
    if (!shell.isShell()) {
      setAnswer("Web preview");
      return;
    }
    shell
      .version()
      .then((version) => setAnswer(`Native answer: v${version}`))
      .catch((error: unknown) => setAnswer(`Native error: ${errorText(error)}`));
  }, [shell]);
  return (
    <span id="shell-probe-answer" className="font-mono text-[11px] text-zinc-500">
      {answer}
    </span>
  );
}

export interface FrameHeaderProps {
  layout: FrameLayout;
  shell: ShellProbe;
  /** Mission candidates ready to walk or waiting for a binding. */
  candidates: number;
  agentBridge?: AgentBridgeFrameServices;
  now: () => number;
}

const openAgentsTab = (layout: FrameLayout) => layout.open({ kind: "settings", tab: "agents" });

/** The Agents entry: the bridge's chip while it is enabled, else the button to its settings tab. */
function AgentsEntry({
  layout,
  bridge,
  now,
}: {
  layout: FrameLayout;
  bridge: AgentBridgeFrameServices;
  now: () => number;
}) {
  const enabled = useService(bridge.host.subscribe, () => bridge.host.getState().enabled);
  if (enabled) return <AgentBridgeChip host={bridge.host} now={now} openSettings={() => openAgentsTab(layout)} />;
  return <AgentsButton layout={layout} />;
}

function AgentsButton({ layout }: { layout: FrameLayout }) {
  return (
    <button
      type="button"
      title="Agent Bridge"
      className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 text-xs hover:bg-zinc-800"
      onClick={() => openAgentsTab(layout)}
    >
      <Bot size={14} /> Agents
    </button>
  );
}

export function FrameHeader({ layout, shell, candidates, agentBridge, now }: FrameHeaderProps) {
  const badge = tailorBadge(candidates);
  return (
    <header className="flex h-12 shrink-0 items-center justify-between border-b border-zinc-800 px-4">
      <div className="flex items-center gap-3">
        <span className="text-sm font-semibold tracking-wide">Corvanthe Halyx</span>
        <ShellStatus shell={shell} />
      </div>
      <div className="flex items-center gap-2">
        {agentBridge ? (
          <AgentsEntry layout={layout} bridge={agentBridge} now={now} />
        ) : (
          <AgentsButton layout={layout} />
        )}
        <button
          type="button"
          title="Tailor"
          data-onboarding="tailor-entry"
          className="relative rounded p-1.5 hover:bg-zinc-800"
          onClick={() => layout.open({ kind: "tailor" })}
        >
          <Shirt size={16} />
          {badge && <span className="absolute -right-1 -top-1 rounded-full bg-teal-600 px-1 text-[9px]">{badge}</span>}
        </button>
        <button
          type="button"
          title="World Model library"
          className="rounded p-1.5 hover:bg-zinc-800"
          onClick={() => layout.open({ kind: "library" })}
        >
          <Globe size={16} />
        </button>
        <button
          id="open-settings"
          type="button"
          title="Settings"
          className="rounded p-1.5 hover:bg-zinc-800"
          data-onboarding="settings-entry"
          onClick={() => layout.open({ kind: "settings", tab: "api_keys" })}
        >
          <Settings size={16} />
        </button>
      </div>
    </header>
  );
}
