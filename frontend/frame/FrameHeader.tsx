import { useEffect, useState } from "react";
import { Bot, Globe, Settings, Shirt } from "lucide-react";
import { errorText } from "../common/errorText";
import type { FrameLayout } from "./frameLayout";
import { tailorBadge } from "./frameModel";
import type { ShellProbe } from "./frameServices";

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
}

export function FrameHeader({ layout, shell, candidates }: FrameHeaderProps) {
  const badge = tailorBadge(candidates);
  return (
    <header className="flex h-12 shrink-0 items-center justify-between border-b border-zinc-800 px-4">
      <div className="flex items-center gap-3">
        <span className="text-sm font-semibold tracking-wide">Corvanthe Halyx</span>
        <ShellStatus shell={shell} />
      </div>
      <div className="flex items-center gap-2">
        <button
          type="button"
          title="Agent Bridge"
          className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 text-xs hover:bg-zinc-800"
          onClick={() => layout.open({ kind: "settings", tab: "agents" })}
        >
          <Bot size={14} /> Agents
        </button>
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
