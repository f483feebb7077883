import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Splash } from "../ui/Splash";
import { useService } from "../ui/useService";
import { AutoApprover, readAutoApprove, writeAutoApprove } from "../missions/views/define/autoApprove";
import { CentreView } from "./CentreView";
import { DefineGoalSeam } from "../missions/views/define/defineGoalSeam";
import { createHistoryCallbacks } from "../missions/views/historyCallbacks";
import { DesktopControlPanel } from "./DesktopControlPanel";
import { EngineLogBar } from "./EngineLogBar";
import { FrameHeader } from "./FrameHeader";
import { FrameOverlays } from "./FrameOverlays";
import { TailorTourIndicator } from "../tailor/views/TailorTourIndicator";
import { useOpacityFade } from "./opacityFade";
import { ONBOARDING_REPLAY_EVENT, SPLASH_FADE_MS, isPaletteShortcut } from "./frameModel";
import { openCandidateCount } from "../tailor/candidates/openCandidates";
import type { FrameServices } from "./frameServices";
import { RegionBoundary } from "../ui/RegionBoundary";
import { RightSidebar } from "./RightSidebar";
import { startSchedulerTimer } from "./schedulerTimer";
import { tailorFrameCallbacks } from "./tailorFrameCallbacks";
import { GuidanceLayer } from "../onboarding/views/GuidanceLayer";
import { UpdateBanner } from "../updates/views/UpdateBanner";
import { AgentApprovalDialog } from "../bridge/views/AgentApprovalDialog";

const NO_CANDIDATE_CHANGES = () => () => undefined;

/** The application frame: its regions, the splash over them, and the frame's start-up effects. */
export function AppFrame({ services }: { services: FrameServices }) {
  const { layout, settings, notifications, timers, storage, engine } = services;
  const [splashShown, setSplashShown] = useState(true);
  const [splashFading, setSplashFading] = useState(false);
  const [autoApprove, setAutoApproveState] = useState(() => readAutoApprove(storage));
  const [engineState, setEngineState] = useState(() => engine?.getState() ?? null);
  const approver = useRef<AutoApprover | null>(null);
  const splashLayer = useRef<HTMLDivElement>(null);
  const goalSeam = useMemo(() => new DefineGoalSeam(), []);
  const library = useMemo(() => {
    if (!services.library) return undefined;
    const history = createHistoryCallbacks({
      engine,
      history: services.library.history,
      setGoal: (goal) => goalSeam.setGoal(goal),
    });
    return { services: services.library, history, flash: goalSeam.flash.bind(goalSeam) };
  }, [services.library, engine, goalSeam]);
  useOpacityFade(splashLayer, splashFading, SPLASH_FADE_MS);
  const tailorPanel = useMemo(() => {
    const panel = services.tailor?.panel;
    if (!panel) return undefined;
    const callbacks = tailorFrameCallbacks({
      layout,
      library: library && { history: library.services.history, callbacks: library.history },
      scheduleEntry: services.scheduleEntry,
      note: (body) => void notifications.notify({ kind: "tailor", severity: "info", title: "Tailor", body }),
    });
    return { services: panel, ...callbacks };
  }, [services.tailor?.panel, services.scheduleEntry, library, layout, notifications]);

  const snapshot = useService(layout.subscribe, layout.getSnapshot);
  const unread = useService(notifications.subscribe, () => notifications.unreadCount());
  const candidateSource = services.tailor?.candidates;
  const openCandidates = useService(candidateSource?.subscribe ?? NO_CANDIDATE_CHANGES, () =>
    openCandidateCount(candidateSource?.list() ?? []),
  );
  // Every settings change re-renders the frame.
  useService(settings.subscribe, () => settings.getSettings());

  // 1. engine state
  useEffect(() => engine?.subscribe((state) => setEngineState(state)), [engine]);

  // 2. the start-up wiring, once per page (a remount of the frame does not run it again)
  useEffect(() => {
    const wiring = services.startWiring();
    return () => {
      void wiring.then((result) => result.teardown());
    };
  }, [services]);

  // 4. scheduler timer
  useEffect(() => (services.scheduler ? startSchedulerTimer(services.scheduler, document) : undefined), [services]);

  // 5. auto-approve
  useEffect(() => {
    if (!engine) return;
    const instance = new AutoApprover(engine, services.isAgentRun ?? (() => false), timers);
    approver.current = instance;
    const stop = engine.subscribe((state) => instance.observe(state));
    return () => {
      stop();
      instance.dispose();
      approver.current = null;
    };
  }, [engine, services, timers]);
  useEffect(() => approver.current?.setEnabled(autoApprove), [autoApprove]);

  const setAutoApprove = (on: boolean) => {
    setAutoApproveState(on);
    writeAutoApprove(storage, on);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isPaletteShortcut(event)) {
        event.preventDefault();
        layout.togglePalette();
      }
    };
    // A replayed tour starts from the Define tab with nothing over it.
    const onReplay = () => {
      layout.close();
      layout.showBothPanels();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener(ONBOARDING_REPLAY_EVENT, onReplay);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(ONBOARDING_REPLAY_EVENT, onReplay);
    };
  }, [layout]);

  const finishSplash = useCallback(() => {
    setSplashFading(true);
    timers.setTimeout(() => setSplashShown(false), SPLASH_FADE_MS);
  }, [timers]);

  const openSettings = useCallback(() => layout.open({ kind: "settings", tab: "api_keys" }), [layout]);

  return (
    <GuidanceLayer service={services.onboarding} frameActive={!splashShown} onOpenSettings={openSettings}>
      <div className="flex h-full flex-col bg-[#09090b] text-zinc-200" data-ready={splashShown ? "splash" : "ready"}>
        <RegionBoundary region="header">
          <FrameHeader
            layout={layout}
            shell={services.shell}
            candidates={openCandidates}
            agentBridge={services.agentBridge}
            now={services.now}
          />
        </RegionBoundary>
        <div className="flex min-h-0 flex-1">
          <RegionBoundary region="desktopControl">
            <DesktopControlPanel
              layout={layout}
              snapshot={snapshot}
              desktopViews={services.desktopViews}
              workspacePanel={services.workspacePanel}
            />
          </RegionBoundary>
          <main className="flex min-w-0 flex-1 flex-col">
            <CentreView
              layout={layout}
              snapshot={snapshot}
              engine={engine}
              engineState={engineState}
              autoApprove={autoApprove}
              onAutoApprove={setAutoApprove}
              missions={services.missions}
              desktop={services.desktop}
              desktopViews={services.desktopViews}
              environments={services.workspacePanel?.environments}
              onOpenLiveMode={services.live ? (windowId) => layout.openLiveMode(windowId) : undefined}
              storage={storage}
              timers={timers}
              now={services.now}
            />
            <RegionBoundary region="engineLog">
              <EngineLogBar lines={engineState?.logs ?? []} layout={layout} snapshot={snapshot} />
            </RegionBoundary>
          </main>
          <RightSidebar
            engine={engine}
            engineState={engineState}
            missions={services.missions}
            macros={services.macros}
            insights={services.insights}
            live={services.live}
            now={services.now}
            layout={layout}
            snapshot={snapshot}
            settings={settings}
            runtime={services.runtimeStatus}
            hasWebGpu={services.hasWebGpu}
            localModelUnavailable={services.localModelUnavailable}
            timers={timers}
            unread={unread}
            goalSeam={goalSeam}
            missionPanels={
              library && services.panels && services.scheduleEntry
                ? {
                    panels: services.panels,
                    library: library.services,
                    history: library.history,
                    scheduleEntry: services.scheduleEntry,
                  }
                : undefined
            }
          />
        </div>
        <FrameOverlays
          overlay={snapshot.overlay}
          layout={layout}
          dialog={services.settingsDialog}
          workspaces={services.workspaces}
          macros={services.macros}
          timers={timers}
          library={library}
          scheduler={services.scheduler}
          world={services.world}
          now={services.now}
          candidates={services.tailor?.candidates}
          tailor={tailorPanel}
        />
        <RegionBoundary region="tailorTour">
          <TailorTourIndicator
            load={services.tailor?.tour?.load}
            tailorOpen={snapshot.overlay?.kind === "tailor"}
            onOpen={() => layout.open({ kind: "tailor", intent: "tour" })}
          />
        </RegionBoundary>
        {!splashShown && (
          <RegionBoundary region="updates">
            <UpdateBanner checker={services.updates} now={services.now} />
          </RegionBoundary>
        )}
        {splashShown && (
          <div ref={splashLayer} className={splashFading ? "splash-fading" : undefined}>
            <Splash onComplete={finishSplash} />
          </div>
        )}
        {/* Agents wait on this answer, so it shows over every view, the splash included. */}
        {services.agentBridge && (
          <RegionBoundary region="agentApproval">
            <AgentApprovalDialog
              approvals={services.agentBridge.approvals}
              now={services.now}
              timers={timers}
              killSwitch={() => void services.agentBridge?.host.killSwitch()}
            />
          </RegionBoundary>
        )}
      </div>
    </GuidanceLayer>
  );
}
