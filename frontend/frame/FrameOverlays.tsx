import { useCallback, useMemo } from "react";
import { useService } from "../ui/useService";
import { HOST_TARGET } from "../workspaces/bridgeAccess";
import type { WorkspacePaletteSource } from "../workspaces/workspaceWiring";
import { type CatalogueSources, type PaletteCommand, buildCommandCatalogue } from "./commandCatalogue";
import { type LibraryActionDeps, libraryActions, librarySources } from "./commandCatalogueSources";
import type { HistoryCallbacks } from "../missions/views/historyCallbacks";
import { type MissionLibraryServices, subscribeLibrary } from "../missions/views/missionLibraryServices";
import { CommandPalette } from "./CommandPalette";
import type { FrameLayout, FrameOverlay } from "./frameLayout";
import type { FrameServices, TailorFrameServices } from "./frameServices";
import type { TailorCandidateSource } from "../tailor/candidates/openCandidates";
import { Overlay } from "../ui/Overlay";
import { LazyTailorPanel } from "../tailor/views/LazyTailorPanel";
import type { TailorPanelCallbacks } from "../tailor/views/tailorPanelServices";
import { EmptyState } from "../ui/EmptyState";
import { RegionBoundary } from "../ui/RegionBoundary";
import { LazyMacrosView, LazyWorldModelView } from "./lazyRegions";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";
import type { WorldModelViewProps } from "../worldModel/views/WorldModelView";

export interface FrameOverlaysProps {
  overlay: FrameOverlay | null;
  layout: FrameLayout;
  dialog: FrameServices["settingsDialog"];
  workspaces?: WorkspacePaletteSource;
  macros?: FrameServices["macros"];
  timers?: FrameServices["timers"];
  /** Schedules the palette can run now. */
  scheduler?: FrameServices["scheduler"];
  /** Saved work the palette runs and queues, with the history's load and run. */
  library?: { services: MissionLibraryServices; history: HistoryCallbacks; flash: LibraryActionDeps["flash"] };
  /** The saved world model the "library" overlay shows. */
  world?: WorldModelViewProps["world"];
  now?: () => number;
  /** Mission candidates the palette offers to walk. */
  candidates?: TailorCandidateSource;
  /** The Tailor panel's services and the frame's roads out of it. */
  tailor?: { services: NonNullable<TailorFrameServices["panel"]> } & TailorPanelCallbacks;
}

type PaletteLibrary = FrameOverlaysProps["library"];

function paletteSources(
  workspaces: WorkspacePaletteSource | undefined,
  library: PaletteLibrary,
  scheduler: FrameOverlaysProps["scheduler"],
  candidates?: TailorCandidateSource,
): CatalogueSources {
  return {
    ...(candidates && { candidates: candidates.list().map(({ id, title, readiness }) => ({ id, title, readiness })) }),
    ...(scheduler && { schedules: scheduler.list().map((job) => ({ id: job.schedule_id, name: job.name })) }),
    ...(workspaces && {
      workspaces: workspaces.list().map((record) => ({
        id: record.environmentId,
        name: record.name,
        state: record.state,
      })),
    }),
    ...(library && librarySources(library.services)),
  };
}

function paletteCommands(
  sources: CatalogueSources,
  layout: FrameLayout,
  workspaces: WorkspacePaletteSource | undefined,
  library: PaletteLibrary,
  scheduler: FrameOverlaysProps["scheduler"],
): PaletteCommand[] {
  const goToTab = (tab: Parameters<FrameLayout["goToTab"]>[0]) => layout.goToTab(tab);
  const showInsights = () => layout.goToTab("insights");
  const saved = library
    ? libraryActions({ library: library.services, history: library.history, flash: library.flash, showInsights })
    : {
        runHistory: () => undefined,
        queueHistory: showInsights,
        queueMacro: showInsights,
        runSkill: () => undefined,
        queueSkill: showInsights,
        runQueue: showInsights,
        runRoutine: showInsights,
      };
  return buildCommandCatalogue(sources, {
    goToTab,
    openSettings: () => layout.open({ kind: "settings", tab: "api_keys" }),
    openWorldModel: () => layout.open({ kind: "library" }),
    openTailor: (intent, candidateId) =>
      layout.open({ kind: "tailor", ...(intent && { intent }), ...(candidateId && { candidateId }) }),
    useHostTarget: () => {
      workspaces?.setActiveTarget(HOST_TARGET);
      layout.expandLeft();
    },
    useWorkspace: (environmentId) => {
      workspaces?.setActiveTarget({ kind: "environment", environmentId });
      layout.expandLeft();
    },
    startWorkspace: (id) => workspaces?.start(id),
    stopWorkspace: (id) => workspaces?.stop(id),
    // A refused run records its reason on the schedule; the palette has nowhere to show it.
    runSchedule: (id) => scheduler?.runNow(id).catch(() => undefined),
    ...saved,
  });
}

const NO_CHANGES = () => () => undefined;

/** The palette's entries, read when it opens and rebuilt on every change of what they list. */
function PalettePanel({
  layout,
  workspaces,
  library,
  scheduler,
  candidates,
}: Pick<FrameOverlaysProps, "layout" | "workspaces" | "library" | "scheduler" | "candidates">) {
  const subscribe = useMemo(() => {
    const parts = [
      workspaces?.subscribe,
      library && ((l: () => void) => subscribeLibrary(library.services, l)),
      scheduler?.subscribe && ((l: () => void) => scheduler.subscribe!(() => l())),
      candidates?.subscribe,
    ];
    const watched = parts.filter((part): part is (listener: () => void) => () => void => !!part);
    if (watched.length === 0) return NO_CHANGES;
    return (listener: () => void) => {
      const stops = watched.map((part) => part(listener));
      return () => stops.forEach((stop) => stop());
    };
  }, [workspaces, library, scheduler, candidates]);
  const sources = useService(subscribe, () => paletteSources(workspaces, library, scheduler, candidates));
  const commands = useMemo(
    () => paletteCommands(sources, layout, workspaces, library, scheduler),
    [sources, layout, workspaces, library, scheduler],
  );
  const provide = useCallback(() => commands, [commands]);
  return <CommandPalette open commands={provide} onClose={() => layout.close()} />;
}

/** What the open overlay shows: settings, the World Model library, Tailor, the macro library or the command palette. */
/** The one open overlay, under its own boundary so a failing overlay keeps its close button. */
export function FrameOverlays(props: FrameOverlaysProps) {
  const { overlay } = props;
  if (!overlay) return null;
  const content = <OverlayContent {...props} />;
  return overlay.kind === "palette" ? (
    <RegionBoundary region="palette">{content}</RegionBoundary>
  ) : (
    <Overlay
      title={OVERLAY_TITLES[overlay.kind]}
      size={WINDOW_SIZED.has(overlay.kind) ? "window" : "standard"}
      heading={overlay.kind === "tailor" && props.tailor ? "content" : "shown"}
      onClose={() => props.layout.close()}
    >
      <RegionBoundary region={overlay.kind}>{content}</RegionBoundary>
    </Overlay>
  );
}

/** The overlays that fill the window less a margin; the others keep the settings-sized box. */
const WINDOW_SIZED = new Set<FrameOverlay["kind"]>(["tailor", "macros"]);

const OVERLAY_TITLES: Record<Exclude<FrameOverlay["kind"], "palette">, string> = {
  settings: "Settings",
  library: "Halyx World Model",
  tailor: "Tailor",
  macros: "Macro library",
};

function OverlayContent({
  overlay,
  layout,
  dialog,
  workspaces,
  library,
  macros,
  timers,
  scheduler,
  world,
  now = Date.now,
  candidates,
  tailor,
}: FrameOverlaysProps) {
  const close = () => layout.close();
  switch (overlay?.kind) {
    case "settings":
      return (
        <SettingsDialog services={dialog.services} sections={dialog.sections} firstTab={overlay.tab} onClose={close} />
      );
    case "library":
      return world ? <LazyWorldModelView world={world} now={now} /> : <EmptyState text="No world models saved" />;
    case "tailor":
      return tailor ? (
        <LazyTailorPanel {...tailor} intent={overlay.intent} candidateId={overlay.candidateId} onClose={close} />
      ) : (
        <EmptyState text="No knowledge added to Tailor" />
      );
    case "macros":
      return macros && timers ? (
        <LazyMacrosView services={macros} timers={timers} />
      ) : (
        <EmptyState text="No macros recorded" />
      );
    case "palette":
      return (
        <PalettePanel
          layout={layout}
          workspaces={workspaces}
          library={library}
          scheduler={scheduler}
          candidates={candidates}
        />
      );
    default:
      return null;
  }
}
