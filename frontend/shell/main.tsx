import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppFrame } from "./AppFrame";
import { settingsService } from "./settingsService";
import { systemLogService } from "./systemLogService";

// Page entry: the settings first, then the log's capture, then the frame.
async function start(): Promise<void> {
  await settingsService.ensureLoaded();
  systemLogService.init();
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <AppFrame />
    </StrictMode>,
  );
}

void start();
