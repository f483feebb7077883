// Live Mode as the app builds it over the command host's desktop, with a scripted model, for the
// integration tests of Live Mode and of what drives it.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { type TimerApi, systemClock } from "../common/clock";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { postStateDeps } from "../desktop/desktopServiceDeps";
import { PostStateCaptureService } from "../desktop/postStateCaptureService";
import type { VerdictLogEntry } from "../plan/verdicts";
import { RunWaitService } from "../plan/runWaitService";
import { DEFAULT_SETTINGS } from "../settings/settingsRecord";
import { isDesktopShellRuntime, loadStore } from "../shell/native";
import { settlingTimers } from "./clearableTimers";
import type { CmdhostDoor } from "./cmdhostDoor";
import { recorderOverDoor, until } from "./doorRecorder";
import { doorDesktopHost, nativeDesktopDoor } from "./doorDesktop";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { LiveModeService } from "../missions/live/liveModeService";
import { LiveSessionStore } from "../missions/live/liveSessionStore";
import { ModelByKind, PlainPolish, memoryStorage } from "../missions/live/live.testkit";

const timers: TimerApi = settlingTimers();

/** Live Mode as the app builds it, over the command host's desktop, with a scripted model. */
export async function liveOverDoor(door: CmdhostDoor) {
  const settings = structuredClone(DEFAULT_SETTINGS);
  const world = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, options) => loadStore(path, options),
    storage: () => undefined,
    clock: systemClock,
    timers,
  });
  const model = new ModelByKind();
  const host = doorDesktopHost({
    settings: () => settings,
    llm: model as never,
    desktop: () => desktop,
    sleep: (ms) => new Promise<void>((done) => setTimeout(done, ms)),
  });
  const postState = new PostStateCaptureService(postStateDeps(host));
  const desktop: DesktopAutomationService = new DesktopAutomationService({
    door: nativeDesktopDoor,
    clock: systemClock,
    timers,
    runWait: new RunWaitService({ ...systemClock, ...timers }, console),
    world,
    settings: () => settings,
    preStep: postState,
  });
  const { recorder, macros } = recorderOverDoor(desktop, world);
  const storage = memoryStorage();
  const store = new LiveSessionStore({ storage: () => storage, timers });
  const verdicts: VerdictLogEntry[] = [];
  const service = new LiveModeService({
    desktop,
    recorder,
    postState,
    world,
    verdictLog: { append: (entry) => void verdicts.push(entry) },
    model,
    macros,
    polish: new PlainPolish(),
    store,
    clock: systemClock,
    timers,
    monotonicNow: () => performance.now(),
  });
  const hooksOn = () =>
    until(async () => ((await door.sim.state()).hooks as { keyboard: boolean }).keyboard, "the input hooks");
  const macrosFile = () => readFileSync(join(door.dataHome, "com.corvanthe.halyx", "macros.json"), "utf8");
  return { service, desktop, recorder, model, world, store, storage, verdicts, macros, hooksOn, macrosFile };
}
