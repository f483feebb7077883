import { useMemo } from "react";
import { type PaletteCommand, buildCommandCatalogue } from "./commandCatalogue";
import { CommandPalette } from "./CommandPalette";
import type { FrameLayout, FrameOverlay } from "./frameLayout";
import type { FrameServices } from "./frameServices";
import { Overlay } from "./Overlay";
import { EmptyState } from "./EmptyState";
import { SettingsDialog } from "./settingsDialog/SettingsDialog";

export interface FrameOverlaysProps {
  overlay: FrameOverlay | null;
  layout: FrameLayout;
  dialog: FrameServices["settingsDialog"];
}

function paletteCommands(layout: FrameLayout): PaletteCommand[] {
  const goToTab = (tab: Parameters<FrameLayout["goToTab"]>[0]) => layout.goToTab(tab);
  const showInsights = () => layout.goToTab("insights");
  return buildCommandCatalogue(
    {},
    {
      goToTab,
      openSettings: () => layout.open({ kind: "settings", tab: "api_keys" }),
      openWorldModel: () => layout.open({ kind: "library" }),
      openTailor: () => layout.open({ kind: "tailor" }),
      useHostTarget: () => layout.expandLeft(),
      useWorkspace: () => layout.expandLeft(),
      startWorkspace: () => undefined,
      stopWorkspace: () => undefined,
      runHistory: () => undefined,
      queueHistory: showInsights,
      queueMacro: showInsights,
      runSkill: () => undefined,
      queueSkill: showInsights,
      runSchedule: () => undefined,
      runQueue: showInsights,
      runRoutine: showInsights,
    },
  );
}

/** The one open overlay: settings, the World Model library, Tailor or the command palette. */
export function FrameOverlays({ overlay, layout, dialog }: FrameOverlaysProps) {
  const paletteOpen = overlay?.kind === "palette";
  // Rebuilt on every opening, so the palette shows what the services offer now.
  const commands = useMemo(() => (paletteOpen ? paletteCommands(layout) : []), [paletteOpen, layout]);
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
