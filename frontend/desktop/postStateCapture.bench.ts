// The post-state capture against a bare uia_post_state of the same window, both through the
// command host: what listing the windows and the dialogs again costs on top of the element state.
// Prints the medians of 50 runs of each and their ratio.

import { bench, describe } from "vitest";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows } from "../shell/native";
import { type CmdhostDoor, startCmdhost } from "../testing/cmdhostDoor";
import type { DesktopAutomationService } from "./desktopAutomationService";
import { postStateDeps } from "./desktopServiceDeps";
import { PostStateCaptureService } from "./postStateCaptureService";

const RUNS = 50;
const WINDOW = 65552;
const samples: Record<"capture" | "bare", number[]> = { capture: [], bare: [] };
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

let door: CmdhostDoor;
let service: PostStateCaptureService;
let ready: Promise<void> | null = null;

async function timed(kind: "capture" | "bare", run: () => Promise<unknown>) {
  if (samples[kind].length >= RUNS) return;
  await (ready ??= start());
  const begin = performance.now();
  await run();
  samples[kind].push(performance.now() - begin);
  if (samples.capture.length >= RUNS && samples.bare.length === RUNS) await report();
}

async function report() {
  const [capture, bare] = [median(samples.capture), median(samples.bare)];
  console.log(
    `median capture ${capture.toFixed(2)} ms, bare uia_post_state ${bare.toFixed(2)} ms, ratio ${(capture / bare).toFixed(2)}`,
  );
  await door.stop();
}

async function start(): Promise<void> {
  door = await startCmdhost();
  door.install();
  const rows = await invoke<{ hwnd: number; title: string; processName: string }[]>("list_native_windows");
  let windows = rows.map((r) => ({ id: `native_${r.hwnd}`, title: r.title, process_name: r.processName }));
  const desktop = {
    refreshNativeWindows: async () => {
      const fresh = await invoke<{ hwnd: number; title: string; processName: string }[]>("list_native_windows");
      windows = fresh.map((r) => ({ id: `native_${r.hwnd}`, title: r.title, process_name: r.processName }));
      return { ok: true, count: windows.length };
    },
    getNativeWindowsSnapshot: () => windows,
  } as unknown as DesktopAutomationService;
  service = new PostStateCaptureService(
    postStateDeps({
      isShell: isDesktopShellRuntime,
      isWindows: isDesktopShellWindows,
      invoke: (cmd, args) => invoke(cmd, args),
      settings: () => ({ automation: { visionClick: false } }),
      llm: { generateContent: () => Promise.reject(new Error("no model here")) },
      desktop,
      mirrorFrame: async () => null,
      sleep: async () => {},
      now: Date.now,
      monotonicNow: () => performance.now(),
      timers: { setTimeout: (cb, ms) => setTimeout(cb, ms), clearTimeout: (h) => clearTimeout(h as never) },
    }),
  );
  await service.snapshotPreStep();
}

describe("post-state capture through the command host", () => {
  bench("postStateCaptureService.capture", () => timed("capture", () => service.capture(`native_${WINDOW}`)), {
    iterations: RUNS,
    time: 0,
    warmupIterations: 0,
  });
  bench("bare uia_post_state", () => timed("bare", () => invoke("uia_post_state", { hwnd: WINDOW })), {
    iterations: RUNS,
    time: 0,
    warmupIterations: 0,
  });
});
