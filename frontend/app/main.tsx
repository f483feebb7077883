import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppFrame } from "../frame/AppFrame";
import { frameServices, settingsService, systemLogService } from "./composition";

// Page entry: the settings first, then the log's capture, then the frame.
async function start(): Promise<void> {
  await settingsService.ensureLoaded();
  systemLogService.init();
  const root = document.getElementById("root");
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <AppFrame services={frameServices} />
    </StrictMode>,
  );
}

void start();
