// Getting a browser running on a workspace profile with its DevTools port: adopting one that
// already answers, moving off a port another program holds, closing a stale browser, launching,
// and recognising a launch that handed the profile to an instance already running.

import { errorText } from "../../common/errorText";
import { environmentError } from "../environmentErrors";
import type { DetectedBrowser } from "../environmentDrivers";
import type { EnvironmentRecord } from "../environmentRecord";
import type { BrowserDriverDeps, RepairNotes } from "./browserDriverRuntime";

export const CDP_WAIT_MS = 20000;
export const CDP_POLL_MS = 250;
export const LIVENESS_CHECK_MS = 2000;
export const KILL_WAIT_MS = 5000;
export const KILL_POLL_MS = 200;
export const START_ATTEMPTS = 2;
/** How the shell says a launch found its debug port bound. */
const PORT_TAKEN = "Address already in use";
export const HANDOFF_WAIT_MS = 4000;
export const HANDOFF_POLL_MS = 500;
export const LAUNCH_WINDOW_SIZE = "1280,860";

/** The native checks the start makes; every failure reads as the harmless answer. */
export class BrowserProcesses {
  constructor(private readonly deps: BrowserDriverDeps) {}

  async portAnswers(port: number): Promise<boolean> {
    return (await this.deps.cdp.listPageTargets(port)).length > 0;
  }

  async profileOwner(environmentId: string): Promise<number> {
    try {
      const pid = await this.deps.invoke<unknown>("environment_find_browser_pid", { environmentId });
      return typeof pid === "number" && Number.isInteger(pid) && pid > 0 ? pid : 0;
    } catch {
      return 0;
    }
  }

  async alive(pid: number): Promise<boolean> {
    if (!pid) return false;
    try {
      return (await this.deps.invoke<unknown>("environment_process_alive", { pid })) === true;
    } catch {
      return false;
    }
  }

  async portInUse(port: number): Promise<boolean> {
    try {
      return (await this.deps.invoke<unknown>("environment_port_in_use", { port })) === true;
    } catch {
      return false;
    }
  }

  /** Ends the browser and waits up to 5 s for it to go; answers whether it is gone. */
  async killAndWait(pid: number): Promise<boolean> {
    try {
      await this.deps.invoke("environment_stop_browser", { pid });
    } catch {
      // still waited for: the process may end on its own
    }
    const deadline = this.deps.now() + KILL_WAIT_MS;
    while (this.deps.now() < deadline) {
      if (!(await this.alive(pid))) return true;
      await this.deps.sleep(KILL_POLL_MS);
    }
    return !(await this.alive(pid));
  }
}

interface LaunchAnswer {
  pid: number;
  exitedEarly: boolean;
  exitCode: number | null;
}

function launchAnswerOf(value: unknown): LaunchAnswer {
  if (typeof value === "number") return { pid: value, exitedEarly: false, exitCode: null };
  const answer = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  return {
    pid: typeof answer.pid === "number" ? answer.pid : 0,
    exitedEarly: answer.exitedEarly === true,
    exitCode: typeof answer.exitCode === "number" ? answer.exitCode : null,
  };
}

export interface AcquiredBrowser {
  pid: number;
  port: number;
}

export interface AcquireRun {
  record: EnvironmentRecord;
  notes: RepairNotes;
  /** The browser to launch, asked only when a launch is needed. */
  browser(): DetectedBrowser;
}

/** Runs the start's attempts; answers the browser and the port it ended on, else throws with every note. */
export async function acquireBrowser(
  deps: BrowserDriverDeps,
  processes: BrowserProcesses,
  run: AcquireRun,
  startPort: number,
): Promise<AcquiredBrowser> {
  const id = run.record.environmentId;
  const tried: number[] = [];
  const move = (): number => {
    if (!deps.environments.get(id))
      throw environmentError("environment_start_failed", `workspace ${id} is not registered.`);
    return deps.environments.reallocatePort(id, tried);
  };
  const adopted = (pid: number, port: number) =>
    pid
      ? `adopted the running workspace browser (pid ${pid}) on port ${port}`
      : `adopted the running workspace browser on port ${port}`;
  let port = startPort;
  for (let attempt = 0; attempt < START_ATTEMPTS; attempt++) {
    const owner = await processes.profileOwner(id);
    if (await processes.portAnswers(port)) {
      if (owner) {
        if (attempt > 0 || run.notes.notes.length > 0) run.notes.add(adopted(owner, port));
        return { pid: owner, port };
      }
      tried.push(port);
      const next = move();
      run.notes.add(`debug port ${port} is used by another debug browser; moved the workspace to port ${next}`);
      port = next;
    } else {
      if (owner) {
        if (await processes.killAndWait(owner))
          run.notes.add(`closed a stale workspace browser (pid ${owner}) that was not answering on port ${port}`);
        else {
          run.notes.add(`could not close the stale workspace browser (pid ${owner})`);
          throw environmentError(
            "environment_start_failed",
            `a previous workspace browser (pid ${owner}) is holding the profile and could not be closed. End it in Task Manager and start again.`,
          );
        }
      }
      if (await processes.portInUse(port)) {
        tried.push(port);
        const next = move();
        run.notes.add(`port ${port} is held by another program; moved the workspace to port ${next}`);
        port = next;
      }
    }

    const browser = run.browser();
    let answer: unknown;
    try {
      answer = await deps.invoke("environment_launch_browser", {
        environmentId: id,
        browserPath: browser.path ?? "",
        cdpPort: port,
        windowSize: LAUNCH_WINDOW_SIZE,
      });
    } catch (error) {
      // Another program took the port between the check above and the launch: the next one will do.
      if (!errorText(error).includes(PORT_TAKEN) || attempt === START_ATTEMPTS - 1) throw error;
      tried.push(port);
      const next = move();
      run.notes.add(
        `port ${port} was taken by another program as the browser started; moved the workspace to port ${next}`,
      );
      port = next;
      continue;
    }
    const launched = launchAnswerOf(answer);

    if (launched.exitedEarly) {
      run.notes.add(
        `the browser handed off to an instance that already owns this profile (exit ${launched.exitCode ?? "?"}); re-checking`,
      );
      const deadline = deps.now() + HANDOFF_WAIT_MS;
      for (;;) {
        for (const candidate of candidatePorts(port, startPort)) {
          if (!(await processes.portAnswers(candidate))) continue;
          const pid = await processes.profileOwner(id);
          run.notes.add(adopted(pid, candidate));
          return { pid, port: candidate };
        }
        if (deps.now() >= deadline) break;
        await deps.sleep(HANDOFF_POLL_MS);
      }
      continue;
    }

    if (await waitForPort(deps, processes, launched.pid, port)) return { pid: launched.pid, port };

    const wasAlive = await processes.alive(launched.pid);
    await processes.killAndWait(launched.pid);
    tried.push(port);
    run.notes.add(
      wasAlive
        ? `the browser (pid ${launched.pid}) ran but never opened debug port ${port} within ${CDP_WAIT_MS / 1000}s; closed it`
        : `the browser (pid ${launched.pid}) exited before opening debug port ${port}`,
    );
    if (attempt < START_ATTEMPTS - 1) {
      const next = move();
      run.notes.add(`retrying on port ${next}`);
      port = next;
    }
  }
  throw environmentError(
    "environment_start_failed",
    `the workspace browser did not open its debug port (${port}) within ${CDP_WAIT_MS / 1000}s. Halyx tried: ${run.notes.notes.join("; ")}. Try "Reset logins", or pick a different browser for this workspace.`,
  );
}

const candidatePorts = (current: number, first: number): number[] => (current === first ? [current] : [current, first]);

/** Polls the port for 20 s; every 2 s makes sure the launched process still runs. */
async function waitForPort(
  deps: BrowserDriverDeps,
  processes: BrowserProcesses,
  pid: number,
  port: number,
): Promise<boolean> {
  const began = deps.now();
  let checked = began;
  while (deps.now() - began < CDP_WAIT_MS) {
    if (await processes.portAnswers(port)) return true;
    await deps.sleep(CDP_POLL_MS);
    if (deps.now() - checked >= LIVENESS_CHECK_MS) {
      checked = deps.now();
      if (!(await processes.alive(pid))) return false;
    }
  }
  return processes.portAnswers(port);
}
