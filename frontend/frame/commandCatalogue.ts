// The command palette's catalogue, built in one place from what the services offer now. A
// source the caller does not give adds no entries.

import { FRAME_TABS, type TabId } from "./frameModel";
import type { TailorIntent } from "../tailor/views/tailorIntent";

export interface PaletteCommand {
  id: string;
  group: string;
  title: string;
  keywords?: string;
  /** Shown on the selected row in place of "run". */
  hint?: string;
  action: () => void;
}

export interface CatalogueSources {
  candidates?: { id: string; title: string; readiness: string }[];
  workspaces?: { id: string; name: string; state: string }[];
  /** Newest first. */
  history?: { id: string; goal: string }[];
  recordings?: { id: string; name: string }[];
  skills?: { id: string; name: string; missingRequired: boolean }[];
  schedules?: { id: string; name: string }[];
  queuePending?: number;
  routines?: { id: string; name: string; items: number }[];
}

export interface CatalogueActions {
  goToTab(tab: TabId): void;
  openSettings(): void;
  openWorldModel(): void;
  openTailor(intent?: TailorIntent, candidateId?: string): void;
  useHostTarget(): void;
  useWorkspace(id: string): void;
  startWorkspace(id: string): Promise<unknown> | void;
  stopWorkspace(id: string): Promise<unknown> | void;
  runHistory(id: string): void;
  queueHistory(id: string): void;
  queueMacro(id: string): void;
  runSkill(id: string): void;
  queueSkill(id: string): void;
  runSchedule(id: string): Promise<unknown> | void;
  runQueue(): void;
  runRoutine(id: string): void;
}

function quietly(run: () => Promise<unknown> | void): () => void {
  return () => {
    try {
      void Promise.resolve(run()).catch(() => undefined);
    } catch {
      // errors of these actions are ignored
    }
  };
}

export function buildCommandCatalogue(sources: CatalogueSources, actions: CatalogueActions): PaletteCommand[] {
  const commands: PaletteCommand[] = [];
  for (const tab of FRAME_TABS) {
    commands.push({
      id: `nav_${tab.id}`,
      group: "Navigate",
      title: `Go to ${tab.label}`,
      action: () => actions.goToTab(tab.id),
    });
  }
  commands.push(
    { id: "nav_settings", group: "Navigate", title: "Open Settings", action: actions.openSettings },
    { id: "nav_world_model", group: "Navigate", title: "Open World Model library", action: actions.openWorldModel },
    {
      id: "nav_tailor",
      group: "Tailor",
      title: "Open Tailor",
      keywords: "org model documents candidates",
      action: () => actions.openTailor(),
    },
    {
      id: "tailor_import",
      group: "Tailor",
      title: "Add knowledge to Tailor…",
      keywords: "tailor import documents drop folder zip sop getting started",
      action: () => actions.openTailor("import"),
    },
    {
      id: "tailor_tell",
      group: "Tailor",
      title: "Tell Tailor how something works…",
      keywords: "tailor type speak dictate voice note routine",
      action: () => actions.openTailor("tell"),
    },
    {
      id: "tailor_tour",
      group: "Tailor",
      title: "Give Tailor a tour (screen + voice)…",
      keywords: "tailor show tour screen share record narrate demo",
      action: () => actions.openTailor("tour"),
    },
    {
      id: "tailor_recalibrate",
      group: "Tailor",
      title: "Recalibrate org model",
      keywords: "tailor analyze synthesize",
      action: () => actions.openTailor("candidates"),
    },
  );
  for (const candidate of (sources.candidates ?? []).filter((c) => c.readiness === "ready_to_walk").slice(0, 6)) {
    commands.push({
      id: `tailor_walk_${candidate.id}`,
      group: "Tailor",
      title: `Walk a mission candidate: ${candidate.title}`,
      keywords: "tailor walkthrough guided",
      action: () => actions.openTailor("walk", candidate.id),
    });
  }
  if (sources.workspaces) {
    commands.push({
      id: "env_mode_host",
      group: "Private Workspaces",
      title: "Run missions on My Desktop",
      keywords: "host desktop switch target",
      action: actions.useHostTarget,
    });
    for (const workspace of sources.workspaces.slice(0, 8)) {
      commands.push({
        id: `env_use_${workspace.id}`,
        group: "Private Workspaces",
        title: `Run missions in workspace: ${workspace.name}`,
        keywords: "private workspace environment target switch",
        action: () => actions.useWorkspace(workspace.id),
      });
      const running = workspace.state === "ready" || workspace.state === "busy";
      commands.push({
        id: `env_${running ? "stop" : "start"}_${workspace.id}`,
        group: "Private Workspaces",
        title: `${running ? "Stop" : "Start"} workspace: ${workspace.name}`,
        keywords: "private workspace browser launch",
        action: quietly(() => (running ? actions.stopWorkspace(workspace.id) : actions.startWorkspace(workspace.id))),
      });
    }
  }
  const history = (sources.history ?? []).slice(0, 6);
  for (const entry of history) {
    commands.push({
      id: `run_hist_${entry.id}`,
      group: "Missions",
      title: `Run mission: ${entry.goal}`,
      keywords: "history replay start",
      action: () => actions.runHistory(entry.id),
    });
  }
  for (const entry of history) {
    commands.push({
      id: `queue_hist_${entry.id}`,
      group: "Missions",
      title: `Queue mission: ${entry.goal}`,
      keywords: "batch queue add",
      action: () => actions.queueHistory(entry.id),
    });
  }
  for (const recording of (sources.recordings ?? []).slice(0, 8)) {
    commands.push({
      id: `queue_macro_${recording.id}`,
      group: "Macros",
      title: `Queue macro: ${recording.name}`,
      keywords: "recording replay batch",
      action: () => actions.queueMacro(recording.id),
    });
  }
  const skills = (sources.skills ?? []).slice(0, 8);
  for (const skill of skills.filter((s) => !s.missingRequired)) {
    commands.push({
      id: `run_skill_${skill.id}`,
      group: "Skills",
      title: `Run skill: ${skill.name}`,
      keywords: "replay deterministic",
      action: () => actions.runSkill(skill.id),
    });
  }
  for (const skill of skills) {
    commands.push({
      id: `queue_skill_${skill.id}`,
      group: "Skills",
      title: `Queue skill: ${skill.name}`,
      keywords: "batch queue add",
      action: () => actions.queueSkill(skill.id),
    });
  }
  for (const schedule of (sources.schedules ?? []).slice(0, 6)) {
    commands.push({
      id: `run_sched_${schedule.id}`,
      group: "Schedules",
      title: `Run schedule now: ${schedule.name}`,
      keywords: "trigger manual",
      action: quietly(() => actions.runSchedule(schedule.id)),
    });
  }
  if ((sources.queuePending ?? 0) > 0) {
    commands.push({
      id: "queue_run",
      group: "Queue",
      title: `Run mission queue (${sources.queuePending} pending)`,
      action: actions.runQueue,
    });
  }
  for (const routine of (sources.routines ?? []).slice(0, 6)) {
    commands.push({
      id: `run_routine_${routine.id}`,
      group: "Routines",
      title: `Run routine: ${routine.name} (${routine.items} items)`,
      keywords: "routine batch queue workflow",
      action: () => actions.runRoutine(routine.id),
    });
  }
  return commands;
}
