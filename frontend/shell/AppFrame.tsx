import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Bot, ChevronLeft, ChevronRight, Globe, Maximize2, Minimize2, Settings, Shirt, X } from "lucide-react";
import { SystemLogsView } from "../ui/SystemLogsView";
import { Splash } from "../ui/Splash";
import { useService } from "../ui/useService";
import { appWiring, frameServices } from "./appWiring";
import { AutoApprover, readAutoApprove, writeAutoApprove } from "./autoApprove";
import { type PaletteCommand, buildCommandCatalogue } from "./commandCatalogue";
import { DefineTab } from "./DefineTab";
import { browserTimers } from "./debouncedWriter";
import {
  ENGINE_LOG_HEIGHT,
  FRAME_TABS,
  LEFT_RAIL_WIDTH,
  ONBOARDING_REPLAY_EVENT,
  SIDEBAR_WIDTH,
  SPLASH_FADE_MS,
  type TabId,
  engineLogLabel,
  isPaletteShortcut,
  splitEngineLogLine,
  tailorBadge,
  unreadTitle,
} from "./frameModel";
import { app, errorText, isDesktopShellRuntime } from "./native";
import { notificationCenterService } from "./notificationCenterService";
import { startSchedulerTimer } from "./schedulerTimer";
import { settingsService } from "./settingsService";
import { type WiringResult, runStartupWiring } from "./startupWiring";
import { systemLogService } from "./systemLogService";

let wiring: Promise<WiringResult> | null = null;

function pageStorage(): Storage | undefined {
  try {
    return localStorage;
  } catch {
    return undefined;
  }
}

function Placeholder({ name, className = "" }: { name: string; className?: string }) {
  return (
    <div className={`flex items-center justify-center rounded border border-dashed border-zinc-800 p-4 text-xs text-zinc-500 ${className}`}>
      {name} not available yet.
    </div>
  );
}

/** The header's status: the shell's version, proving the road page → native → page. */
function ShellStatus() {
  const [answer, setAnswer] = useState("…");
  useEffect(() => {
    if (!isDesktopShellRuntime()) {
      setAnswer("Web preview");
      return;
    }
    app
      .version()
      .then((version) => setAnswer(`Native answer: v${version}`))
      .catch((error: unknown) => setAnswer(`Native error: ${errorText(error)}`));
  }, []);
  return (
    <span id="shell-probe-answer" className="font-mono text-[11px] text-zinc-500">
      {answer}
    </span>
  );
}

function EngineLogBar({ lines, open, onToggle }: { lines: string[]; open: boolean; onToggle: () => void }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [lines.length, open]);
  return (
    <div
      className="shrink-0 border-t border-zinc-800 bg-zinc-950"
      style={{ height: open ? ENGINE_LOG_HEIGHT.open : ENGINE_LOG_HEIGHT.collapsed }}
    >
      <button type="button" className="flex h-8 w-full items-center gap-2 px-3 font-mono text-xs text-zinc-400" onClick={onToggle}>
        <span>system.log</span>
        <span className="text-zinc-600">{engineLogLabel(lines.length)}</span>
      </button>
      {open && (
        <div className="h-[224px] overflow-y-auto px-3 pb-2 font-mono text-xs">
          {lines.length === 0 ? (
            <p className="text-zinc-600">Waiting for execution...</p>
          ) : (
            lines.map((line, index) => {
              const part = splitEngineLogLine(line);
              const tone = part.tone === "error" ? "text-red-400" : part.tone === "success" ? "text-emerald-400" : "text-zinc-300";
              return (
                <div key={index}>
                  <span className="text-zinc-600">{part.prefix}</span>
                  <span className={tone}>{part.rest}</span>
                </div>
              );
            })
          )}
          <div ref={end} />
        </div>
      )}
    </div>
  );
}

/** Stands in for the routing picker: the routed models and the override setter. */
function ModelRoutingSlot() {
  const settings = useService(
    useCallback((listener: () => void) => settingsService.subscribe(listener), []),
    () => settingsService.getSettings(),
  );
  const [draft, setDraft] = useState(settings.modelRouting.override ?? "");
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setDraft(settings.modelRouting.override ?? ""), [settings.modelRouting.override]);
  const apply = () => {
    setError(null);
    settingsService.setModelOverride(draft).catch((failure: unknown) => setError(errorText(failure)));
  };
  return (
    <div className="border-b border-zinc-800 p-3 text-xs">
      <div className="mb-2 text-zinc-500">
        Planning {settings.modelRouting.planning} · Vision {settings.modelRouting.vision} · Reasoning {settings.modelRouting.reasoning}
      </div>
      <div className="flex gap-2">
        <input
          id="model-override-input"
          className="min-w-0 flex-1 rounded border border-zinc-800 bg-zinc-950 px-2 py-1 text-zinc-100"
          placeholder="One model for every task (optional)"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") apply();
          }}
        />
        <button id="model-override-apply" type="button" className="rounded border border-zinc-700 px-2 py-1 hover:bg-zinc-800" onClick={apply}>
          Apply
        </button>
      </div>
      {error && <p className="mt-1 text-red-400">{error}</p>}
    </div>
  );
}

function Overlay({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60" role="dialog" aria-label={title}>
      <div className="max-h-[85vh] w-[min(900px,92vw)] overflow-y-auto rounded-lg border border-zinc-800 bg-zinc-900 p-4">
        <div className="mb-3 flex items-center justify-between">
          <h2 className="text-sm font-semibold">{title}</h2>
          <button type="button" aria-label="Close" onClick={onClose} className="rounded p-1 hover:bg-zinc-800">
            <X size={16} />
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}

export function AppFrame() {
  const [splashShown, setSplashShown] = useState(true);
  const [splashFading, setSplashFading] = useState(false);
  const [activeTab, setActiveTab] = useState<TabId>("define");
  const [leftCollapsed, setLeftCollapsed] = useState(false);
  const [rightCollapsed, setRightCollapsed] = useState(false);
  const [rightWide, setRightWide] = useState(false);
  const [dockRight, setDockRight] = useState(false);
  const [engineLogOpen, setEngineLogOpen] = useState(false);
  const [autoApprove, setAutoApproveState] = useState(() => readAutoApprove(pageStorage));
  const [settingsOpen, setSettingsOpen] = useState<string | null>(null);
  const [libraryOpen, setLibraryOpen] = useState(false);
  const [tailorOpen, setTailorOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [engineState, setEngineState] = useState(() => frameServices.engine?.getState() ?? null);
  const approver = useRef<AutoApprover | null>(null);

  const unread = useService(
    useCallback((listener: () => void) => notificationCenterService.subscribe(listener), []),
    () => notificationCenterService.unreadCount(),
  );
  // Every settings change re-renders the frame.
  useService(
    useCallback((listener: () => void) => settingsService.subscribe(listener), []),
    () => settingsService.getSettings(),
  );

  // 1. engine state
  useEffect(() => frameServices.engine?.subscribe((state) => setEngineState(state)), []);

  // 2. the start-up wiring, once per page (a remount of the frame does not run it again)
  useEffect(() => {
    wiring ??= runStartupWiring(appWiring);
    return () => {
      void wiring?.then((result) => result.teardown());
    };
  }, []);

  // 4. scheduler timer
  useEffect(() => (frameServices.scheduler ? startSchedulerTimer(frameServices.scheduler, document) : undefined), []);

  // 5. auto-approve
  useEffect(() => {
    const engine = frameServices.engine;
    if (!engine) return;
    const instance = new AutoApprover(engine, frameServices.isAgentRun ?? (() => false), browserTimers);
    approver.current = instance;
    const stop = engine.subscribe((state) => instance.observe(state));
    return () => {
      stop();
      instance.dispose();
      approver.current = null;
    };
  }, []);
  useEffect(() => approver.current?.setEnabled(autoApprove), [autoApprove]);

  const setAutoApprove = (on: boolean) => {
    setAutoApproveState(on);
    writeAutoApprove(pageStorage, on);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isPaletteShortcut(event)) {
        event.preventDefault();
        setPaletteOpen((open) => !open);
      }
    };
    const onReplay = () => {
      setLeftCollapsed(false);
      setRightCollapsed(false);
      setActiveTab("define");
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener(ONBOARDING_REPLAY_EVENT, onReplay);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(ONBOARDING_REPLAY_EVENT, onReplay);
    };
  }, []);

  const goToTab = useCallback((tab: TabId) => {
    setRightCollapsed(false);
    setActiveTab(tab);
  }, []);

  const catalogue: PaletteCommand[] = useMemo(
    () =>
      paletteOpen
        ? buildCommandCatalogue(
            {},
            {
              goToTab,
              openSettings: () => setSettingsOpen("general"),
              openWorldModel: () => setLibraryOpen(true),
              openTailor: () => setTailorOpen(true),
              useHostTarget: () => setLeftCollapsed(false),
              useWorkspace: () => setLeftCollapsed(false),
              startWorkspace: () => undefined,
              stopWorkspace: () => undefined,
              runHistory: () => undefined,
              queueHistory: () => goToTab("insights"),
              queueMacro: () => goToTab("insights"),
              runSkill: () => undefined,
              queueSkill: () => goToTab("insights"),
              runSchedule: () => undefined,
              runQueue: () => goToTab("insights"),
              runRoutine: () => goToTab("insights"),
            },
          )
        : [],
    [paletteOpen, goToTab],
  );

  const finishSplash = useCallback(() => {
    setSplashFading(true);
    setTimeout(() => setSplashShown(false), SPLASH_FADE_MS);
  }, []);

  const badge = tailorBadge(0);
  const logLines = engineState?.logs ?? [];

  return (
    <div className="flex h-full flex-col bg-[#09090b] text-zinc-200" data-ready={splashShown ? "splash" : "ready"}>
      <header className="flex h-12 shrink-0 items-center justify-between border-b border-zinc-800 px-4">
        <div className="flex items-center gap-3">
          <span className="text-sm font-semibold tracking-wide">Corvanthe Halyx</span>
          <ShellStatus />
        </div>
        <div className="flex items-center gap-2">
          <button type="button" title="Agent Bridge" className="flex items-center gap-1 rounded border border-zinc-800 px-2 py-1 text-xs hover:bg-zinc-800" onClick={() => setSettingsOpen("agents")}>
            <Bot size={14} /> Agents
          </button>
          <button type="button" title="Tailor" className="relative rounded p-1.5 hover:bg-zinc-800" onClick={() => setTailorOpen(true)}>
            <Shirt size={16} />
            {badge && <span className="absolute -right-1 -top-1 rounded-full bg-teal-600 px-1 text-[9px]">{badge}</span>}
          </button>
          <button type="button" title="World Model library" className="rounded p-1.5 hover:bg-zinc-800" onClick={() => setLibraryOpen(true)}>
            <Globe size={16} />
          </button>
          <button id="open-settings" type="button" title="Settings" className="rounded p-1.5 hover:bg-zinc-800" onClick={() => setSettingsOpen("general")}>
            <Settings size={16} />
          </button>
        </div>
      </header>

      <div className="flex min-h-0 flex-1">
        <aside className="flex shrink-0 flex-col border-r border-zinc-800" style={{ width: leftCollapsed ? LEFT_RAIL_WIDTH : 320 }}>
          <button type="button" className="flex h-9 items-center gap-2 px-2 text-xs text-zinc-400 hover:bg-zinc-900" onClick={() => setLeftCollapsed((c) => !c)} title="Desktop">
            {leftCollapsed ? <ChevronRight size={14} /> : <ChevronLeft size={14} />}
            {leftCollapsed ? <span className="[writing-mode:vertical-rl]">Desktop</span> : <span>Desktop Control</span>}
          </button>
          {!leftCollapsed && <Placeholder name="Desktop Control" className="m-2 flex-1" />}
        </aside>

        <main className="flex min-w-0 flex-1 flex-col">
          <div className={`flex min-h-0 flex-1 ${dockRight ? "flex-row" : "flex-col"}`}>
            <Placeholder name="Desktop view" className="m-2 flex-1" />
            <div className={`m-2 flex flex-col gap-2 rounded border border-zinc-800 p-3 text-xs ${dockRight ? "w-80" : "h-40"}`}>
              <div className="flex items-center justify-between">
                <span className="text-zinc-400">Plan</span>
                <div className="flex items-center gap-3">
                  <label className="flex items-center gap-1">
                    <input id="auto-approve" type="checkbox" checked={autoApprove} onChange={(event) => setAutoApprove(event.target.checked)} />
                    Auto-approve
                  </label>
                  <button type="button" className="rounded border border-zinc-800 px-2 py-0.5" onClick={() => setDockRight((d) => !d)}>
                    {dockRight ? "Dock bottom" : "Dock right"}
                  </button>
                </div>
              </div>
              <Placeholder name="Plan dock" className="flex-1" />
            </div>
          </div>
          <EngineLogBar lines={logLines} open={engineLogOpen} onToggle={() => setEngineLogOpen((o) => !o)} />
        </main>

        <aside className="flex shrink-0 flex-col border-l border-zinc-800" style={{ width: rightCollapsed ? LEFT_RAIL_WIDTH : rightWide ? SIDEBAR_WIDTH.wide : SIDEBAR_WIDTH.normal }}>
          <div className="flex h-9 items-center justify-between px-2 text-xs text-zinc-400">
            <button type="button" onClick={() => setRightCollapsed((c) => !c)} title="Sidebar">
              {rightCollapsed ? <ChevronLeft size={14} /> : <ChevronRight size={14} />}
            </button>
            {!rightCollapsed && (
              <button type="button" onClick={() => setRightWide((w) => !w)} title={rightWide ? "Narrow" : "Wide"}>
                {rightWide ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
              </button>
            )}
          </div>
          {!rightCollapsed && (
            <>
              <ModelRoutingSlot />
              <nav className="flex border-b border-zinc-800" role="tablist">
                {FRAME_TABS.map((tab) => (
                  <button
                    key={tab.id}
                    type="button"
                    role="tab"
                    data-tab={tab.id}
                    aria-selected={activeTab === tab.id}
                    className={`relative flex-1 px-1 py-2 text-xs ${activeTab === tab.id ? "border-b-2 border-teal-500 text-zinc-100" : "text-zinc-500 hover:text-zinc-300"}`}
                    onClick={() => setActiveTab(tab.id)}
                  >
                    {tab.label}
                    {tab.id === "insights" && unread > 0 && (
                      <span title={unreadTitle(unread)} className="absolute right-1 top-1 h-1.5 w-1.5 rounded-full bg-red-500" />
                    )}
                  </button>
                ))}
              </nav>
              <div className="min-h-0 flex-1 overflow-y-auto">
                {activeTab === "define" ? (
                  <DefineTab goalHistory={[]} />
                ) : (
                  <Placeholder name={FRAME_TABS.find((tab) => tab.id === activeTab)!.label} className="m-3" />
                )}
              </div>
            </>
          )}
        </aside>
      </div>

      {settingsOpen !== null && (
        <Overlay title="Settings" onClose={() => setSettingsOpen(null)}>
          <SystemLogsView log={systemLogService} />
        </Overlay>
      )}
      {libraryOpen && (
        <Overlay title="World Model library" onClose={() => setLibraryOpen(false)}>
          <Placeholder name="World Model library" />
        </Overlay>
      )}
      {tailorOpen && (
        <Overlay title="Tailor" onClose={() => setTailorOpen(false)}>
          <Placeholder name="Tailor" />
        </Overlay>
      )}
      {paletteOpen && (
        <Overlay title="Commands" onClose={() => setPaletteOpen(false)}>
          <ul className="flex flex-col text-sm">
            {catalogue.map((command) => (
              <li key={command.id}>
                <button
                  type="button"
                  className="w-full rounded px-2 py-1 text-left hover:bg-zinc-800"
                  onClick={() => {
                    setPaletteOpen(false);
                    command.action();
                  }}
                >
                  <span className="mr-2 text-[10px] uppercase text-zinc-500">{command.group}</span>
                  {command.title}
                </button>
              </li>
            ))}
          </ul>
        </Overlay>
      )}
      {splashShown && (
        <div className={splashFading ? "splash-fading" : undefined}>
          <Splash onComplete={finishSplash} />
        </div>
      )}
    </div>
  );
}
