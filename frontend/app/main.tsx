import { frameServices, settingsService, systemLogService } from "./composition";

// Page entry: the settings first, then the log's capture, then the frame. The frame's chunk (React
// and the views) loads while the settings load, so the first native call waits for neither.
async function start(): Promise<void> {
  const frame = import("./renderFrame");
  await settingsService.ensureLoaded();
  systemLogService.init();
  const root = document.getElementById("root");
  if (!root) return;
  (await frame).renderFrame(root, frameServices);
}

void start();
