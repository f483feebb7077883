// The macro recorder and library as the app wires them, over the command host's shell, for the
// integration suites that record through the real input hooks.

import { systemClock } from "../common/clock";
import type { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { createMacroOsCapture } from "../macros/macroOsCapture";
import type { MacroMedia } from "../macros/macroMedia";
import { MacroRecorderService } from "../macros/macroRecorderService";
import { MacroStorageService } from "../macros/macroStorageService";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows, listen, loadStore } from "../shell/native";
import type { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";

/** Polls a condition every 20 ms, failing with what was awaited after `tries` polls. */
export async function until(check: () => boolean | Promise<boolean>, what: string, tries = 250): Promise<void> {
  for (let i = 0; i < tries; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export type DoorMedia = Pick<MacroMedia, "captureStepThumbnail" | "loadThumbnailDataUrl" | "deleteMediaForRecording">;

/** Media that keeps no thumbnails. */
export const noMedia: DoorMedia = {
  captureStepThumbnail: async () => null,
  loadThumbnailDataUrl: async () => null,
  deleteMediaForRecording: () => undefined,
};

/** A recorder fed by the shell's OS capture and the desktop's own actions, and the library beside it. */
export function recorderOverDoor(
  desktop: DesktopAutomationService,
  world: DesktopWorldModelService,
  media: DoorMedia = noMedia,
) {
  let recorder: MacroRecorderService | null = null;
  const osCapture = createMacroOsCapture({
    invoke: (cmd, args) => invoke(cmd, args),
    listen: (event, handler) => listen(event, handler),
    isShellWindows: () => isDesktopShellRuntime() && isDesktopShellWindows(),
    receive: (event) => recorder?.recordOsEvent(event),
  });
  recorder = new MacroRecorderService({ desktop, world, media, osCapture, clock: systemClock });
  desktop.setMacroRecorderSink(recorder);
  const macros = new MacroStorageService({
    storage: () => undefined,
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    media,
    clock: systemClock,
  });
  return { recorder, macros };
}
