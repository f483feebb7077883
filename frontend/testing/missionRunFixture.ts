// The workflow engine as the app builds it, over the command host's simulated desktop: the desktop
// service on the door, the dialog guard, the captures, the router, the plan preparation, the
// artifact files, the verification service with its built-in repair, the verdict log and the
// action journal. Models answer from a provider fixture when a suite gives its address. The
// desktop's clock follows real time, since every service here waits on real timers.

import type { StepActor } from "../missions/engine/engineWiring";
import { USER } from "../desktop/dispatchGate";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type TimerApi, systemClock } from "../common/clock";
import { DesktopAutomationService } from "../desktop/desktopAutomationService";
import { dialogGuardDeps, outputCaptureDeps, postStateDeps } from "../desktop/desktopServiceDeps";
import { DialogGuardService } from "../desktop/dialogGuardService";
import { OutputCaptureService } from "../desktop/outputCaptureService";
import { PostStateCaptureService } from "../desktop/postStateCaptureService";
import { WorkspaceArtifactService } from "../missions/artifacts/workspaceArtifactService";
import { hostAccessFunctions } from "../missions/engine/enginePorts";
import { createExecutionRouter } from "../missions/engine/executionRouter";
import { createBuiltInRepairHandler } from "../missions/engine/verification/repairHandler";
import { MissionVerification } from "../missions/engine/verification/verificationService";
import { WorkflowEngine } from "../missions/engine/workflowEngine";
import { createPlanPreparation } from "../missions/engine/workspacePreparation";
import type { MultiWindowMissionPlan } from "../plan/planTypes";
import { ActionJournalService } from "../missions/records/actionJournalService";
import { VerdictLogService } from "../missions/records/verdictLogService";
import type { WorkflowEngineState } from "../plan/run";
import { RunWaitService } from "../plan/runWaitService";
import type { LLMService } from "../models/llmService";
import { parseLlmJson } from "../models/parseLlmJson";
import { type AppSettings, DEFAULT_SETTINGS } from "../settings/settingsRecord";
import { invoke, isDesktopShellRuntime, loadStore, shell } from "../shell/native";
import { resolveExecutionTarget } from "../workspaces/bridgeAccess";
import { EnvironmentDriverRegistry, registerEnvironmentDrivers } from "../workspaces/environmentDrivers";
import { HalyxEnvironmentService } from "../workspaces/environmentService";
import { DesktopWorldModelService } from "../worldModel/desktopWorldModelService";
import { settlingTimers } from "./clearableTimers";
import { type CmdhostDoor, startCmdhost } from "./cmdhostDoor";
import { doorDesktopHost, nativeDesktopDoor } from "./doorDesktop";
import { nativeRouteLlm, routeModelsTo } from "./nativeModelRoute";

const realTimers: TimerApi = settlingTimers();
const noPageStorage = () => undefined;

export interface MissionRunOptions {
  /** The base URL ("…/v1") of an OpenAI-compatible fixture every model task is routed to. */
  modelBaseUrl?: string;
  verification?: AppSettings["verification"];
  /** Who each step's inputs are for; the user's own run when absent. */
  stepActor?: StepActor;
  /** A desktop scenario loaded in place of the built-in one. */
  scenario?: unknown;
}

export interface MissionRun {
  door: CmdhostDoor;
  settings: AppSettings;
  desktop: DesktopAutomationService;
  engine: WorkflowEngine;
  world: DesktopWorldModelService;
  verdicts: VerdictLogService;
  journal: ActionJournalService;
  /** The simulated shell's records of one kind so far (HALYX_SIM_SHELL_JOURNAL), as value lists. */
  shellRecords(kind: "interpreter" | "open"): string[][];
  /** The simulated interpreter's calls so far, as argument vectors. */
  /** The model service, routed to the provider fixture when a suite gives its address. */
  llm: LLMService;
  interpreterCalls(): string[][];
  /** Loads and starts a plan; answers the state once the run loop rests (finished or waiting for approval). */
  run(plan: MultiWindowMissionPlan): Promise<WorkflowEngineState>;
  /** Approves the pause; answers the state once the run loop rests again. */
  approve(): Promise<WorkflowEngineState>;
  stop(): Promise<void>;
}

export async function startMissionRun(options: MissionRunOptions = {}): Promise<MissionRun> {
  const scratch = mkdtempSync(join(tmpdir(), "halyx-mission-run-"));
  const shellJournal = join(scratch, "shell-journal.jsonl");
  const door = await startCmdhost({
    env: { HALYX_SIM_SHELL_JOURNAL: shellJournal },
    ...(options.scenario !== undefined ? { scenario: options.scenario } : {}),
  });
  const uninstall = door.install();
  const unfollow = door.sim.followRealTime();

  const settings: AppSettings = structuredClone(DEFAULT_SETTINGS);
  if (options.verification) settings.verification = { ...options.verification };
  if (options.modelBaseUrl) routeModelsTo(settings, options.modelBaseUrl);
  const llm = nativeRouteLlm(settings, realTimers);

  const runWaits = new RunWaitService({ ...systemClock, ...realTimers }, console);
  const world = new DesktopWorldModelService({
    isShell: isDesktopShellRuntime,
    openStore: (path, storeOptions) => loadStore(path, storeOptions),
    storage: noPageStorage,
    clock: systemClock,
    timers: realTimers,
  });
  const host = doorDesktopHost({
    settings: () => settings,
    llm,
    desktop: () => desktop,
    sleep: (ms: number) => new Promise<void>((done) => setTimeout(done, ms)),
  });
  const postState = new PostStateCaptureService(postStateDeps(host));
  const desktop: DesktopAutomationService = new DesktopAutomationService({
    door: nativeDesktopDoor,
    clock: systemClock,
    timers: realTimers,
    runWait: runWaits,
    world,
    settings: () => settings,
    preStep: postState,
  });
  const capture = new OutputCaptureService(outputCaptureDeps(host, postState));

  const drivers = new EnvironmentDriverRegistry();
  registerEnvironmentDrivers(drivers, []);
  const environments = new HalyxEnvironmentService({
    storage: noPageStorage,
    drivers,
    now: systemClock.now,
    timers: realTimers,
  });
  const verdicts = new VerdictLogService({
    storage: noPageStorage,
    isShell: isDesktopShellRuntime,
    openStore: (path, storeOptions) => loadStore(path, storeOptions),
    timers: realTimers,
  });
  const verification = new MissionVerification({
    capturePostState: (windowId) => postState.capture(windowId),
    settings: () => settings.verification,
    appendVerdict: (entry) => verdicts.append(entry),
    verifyCapture: (probe, context) => capture.verifyStep(probe, context),
    builtInRepair: createBuiltInRepairHandler({
      generate: (prompt, task, generateOptions) => llm.generateContent(prompt, task, generateOptions),
      parse: parseLlmJson,
      worldMatrix: (maxChars) => world.buildWorldMatrixPrompt(world.getState(), maxChars),
      liveNativeWindows: async () => {
        await desktop.refreshNativeWindows();
        return desktop.getNativeWindowsSnapshot();
      },
    }),
    timers: realTimers,
  });
  const engine = new WorkflowEngine({
    desktop,
    dialogGuard: new DialogGuardService(dialogGuardDeps(host)),
    stepActor: options.stepActor ?? (() => USER),
    capture,
    postState,
    world,
    runWaits,
    settings: () => settings,
    native: { isShell: isDesktopShellRuntime, invoke: (cmd, args) => invoke(cmd, args) },
    clock: systemClock,
    router: createExecutionRouter({
      environments,
      drivers,
      resolveTarget: resolveExecutionTarget,
      now: systemClock.now,
    }),
    preparation: createPlanPreparation({
      environments,
      resolveTarget: resolveExecutionTarget,
      desktop,
      world,
      now: systemClock.now,
    }),
    artifacts: new WorkspaceArtifactService({
      door: {
        isShell: isDesktopShellRuntime,
        invoke: (cmd, args) => invoke(cmd, args),
        open: (path) => shell.open(path),
        execute: (args) => shell.execute(args),
      },
      storage: noPageStorage,
      now: systemClock.now,
      console,
    }),
    verification,
    environments,
    hostAccess: hostAccessFunctions,
    drivers,
  });
  const journal = new ActionJournalService({
    storage: noPageStorage,
    timers: realTimers,
    clock: systemClock,
    loadEngine: async () => engine,
  });
  await journal.init();

  const shellRecords = (kind: string): string[][] => {
    let text = "";
    try {
      text = readFileSync(shellJournal, "utf8");
    } catch {
      return [];
    }
    return text
      .split("\n")
      .filter((line) => line.trim() !== "")
      .map((line) => JSON.parse(line) as { kind: string; values: string[] })
      .filter((record) => record.kind === kind)
      .map((record) => record.values);
  };

  if (!(await desktop.refreshNativeWindows()).ok) throw new Error("the simulated desktop lists no windows");
  return {
    door,
    settings,
    desktop,
    engine,
    verdicts,
    journal,
    world,
    llm,
    shellRecords,
    interpreterCalls: () => shellRecords("interpreter"),
    async run(plan) {
      engine.loadPlan(plan);
      await engine.start();
      await engine.settled();
      return engine.getState();
    },
    async approve() {
      engine.approve();
      await engine.settled();
      return engine.getState();
    },
    async stop() {
      engine.stop();
      await engine.settled();
      journal.dispose();
      unfollow();
      uninstall();
      await door.stop();
      rmSync(scratch, { recursive: true, force: true });
    },
  };
}
