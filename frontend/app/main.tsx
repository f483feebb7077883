import { settingsService, systemLogService } from "./bootServices";

// Page entry: the settings first, then the log's capture, then the frame. The rest of the
// composition and the frame's chunk (React and the views) load while the settings load, so the
// first native call waits for neither.
async function start(): Promise<void> {
  const settingsLoaded = settingsService.ensureLoaded();
  const composition = import("./composition");
  const frame = import("./renderFrame");
  await settingsLoaded;
  const { frameServices } = await composition;
  systemLogService.init();
  const root = document.getElementById("root");
  if (!root) return;
  (await frame).renderFrame(root, frameServices);
}

void start();
