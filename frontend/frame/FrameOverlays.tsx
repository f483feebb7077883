import { useEffect, useMemo, useState } from "react";
import { HOST_TARGET } from "../workspaces/bridgeAccess";
import type { WorkspacePaletteSource } from "../workspaces/workspaceWiring";
import { type PaletteCommand, buildCommandCatalogue } from "./commandCatalogue";
import { CommandPalette } from "./CommandPalette";
import type { FrameLayout, FrameOverlay } from "./frameLayout";
import type { FrameServices } from "./frameServices";
import { Overlay } from "./Overlay";
import { EmptyState } from "./EmptyState";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";
import { MacrosView } from "../macros/views/MacrosView";

export interface FrameOverlaysProps {
  overlay: FrameOverlay | null;
  layout: FrameLayout;
  dialog: FrameServices["settingsDialog"];
  workspaces?: WorkspacePaletteSource;
  macros?: FrameServices["macros"];
  timers?: FrameServices["timers"];
}

function paletteCommands(layout: FrameLayout, workspaces: WorkspacePaletteSource | undefined): PaletteCommand[] {
  const goToTab = (tab: Parameters<FrameLayout["goToTab"]>[0]) => layout.goToTab(tab);
  const showInsights = () => layout.goToTab("insights");
  const sources = workspaces
    ? {
        workspaces: workspaces.list().map((record) => ({
          id: record.environmentId,
          name: record.name,
          state: record.state,
        })),
      }
    : {};
  return buildCommandCatalogue(sources, {
    goToTab,
    openSettings: () => layout.open({ kind: "settings", tab: "api_keys" }),
    openWorldModel: () => layout.open({ kind: "library" }),
    openTailor: () => layout.open({ kind: "tailor" }),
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
    runHistory: () => undefined,
    queueHistory: showInsights,
    queueMacro: showInsights,
    runSkill: () => undefined,
    queueSkill: showInsights,
    runSchedule: () => undefined,
    runQueue: showInsights,
    runRoutine: showInsights,
  });
}

/** The one open overlay: settings, the World Model library, Tailor, the macro library or the command palette. */
export function FrameOverlays({ overlay, layout, dialog, workspaces, macros, timers }: FrameOverlaysProps) {
  const paletteOpen = overlay?.kind === "palette";
  // While open, a change of the workspaces (a start finishing, say) rebuilds the entries.
  const [workspaceVersion, setWorkspaceVersion] = useState(0);
  useEffect(
    () => (paletteOpen && workspaces ? workspaces.subscribe(() => setWorkspaceVersion((n) => n + 1)) : undefined),
    [paletteOpen, workspaces],
  );
  // Rebuilt on every opening, so the palette shows what the services offer now.
  const commands = useMemo(
    () => (paletteOpen ? paletteCommands(layout, workspaces) : []),
    [paletteOpen, layout, workspaces, workspaceVersion],
  );
  const close = () => layout.close();
  switch (overlay?.kind) {
    case "settings":
      return (
        <Overlay title="Settings" onClose={close}>
          <SettingsDialog
            services={dialog.services}
            sections={dialog.sections}
            firstTab={overlay.tab}
            onClose={close}
          />
        </Overlay>
      );
    case "library":
      return (
        <Overlay title="World Model library" onClose={close}>
          <EmptyState text="No world models saved" />
        </Overlay>
      );
    case "tailor":
      return (
        <Overlay title="Tailor" onClose={close}>
          <EmptyState text="No knowledge added to Tailor" />
        </Overlay>
      );
    case "macros":
      return (
        <Overlay title="Macro library" onClose={close}>
          {macros && timers ? (
            <MacrosView services={macros} timers={timers} />
          ) : (
            <EmptyState text="No macros recorded" />
          )}
        </Overlay>
      );
    case "palette":
      return (
        <Overlay title="Commands" onClose={close}>
          <CommandPalette commands={commands} onClose={close} />
        </Overlay>
      );
    default:
      return null;
  }
}
