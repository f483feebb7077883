// Workspace file steps: write, read and list files inside the mission's Private Workspace. What they
// write or read becomes a capture the later steps can name.

import { canonicalStepAction } from "../../plan/actionVocabulary";
import { artifactStem } from "../artifacts/artifactNames";
import type { MissionStep, PhaseOutput } from "../../plan/planTypes";
import type { StepOutcome } from "../../plan/run";
import { errorText } from "../../common/errorText";
import {
  contentParam,
  executionFailure,
  planWorkspaceId,
  policyFailure,
  succeeded,
  trimmedText,
  workspaceIdOf,
  type StepContext,
} from "./stepContext";

export const WORKSPACE_FILE_ACTIONS: ReadonlySet<string> = new Set([
  "write_workspace_file",
  "read_workspace_file",
  "list_workspace_files",
]);

/** The file's stem: its last path segment without extension, as a slug; "file" when none is left. */
export function workspaceFileStem(path: string): string {
  const last =
    path
      .split(/[\\/]+/)
      .filter((piece) => piece !== "")
      .pop() ?? "";
  const bare = last.replace(/\.[^.]*$/, "");
  const stem = artifactStem(bare);
  return bare.trim() === "" || stem === "artifact" ? "file" : stem;
}

function deterministic(phaseId: string, data: Record<string, unknown>, raw: string): PhaseOutput {
  return { phaseId, extractedData: data, rawContent: raw, content: raw, confidence: 1, captureKind: "deterministic" };
}

export async function workspaceFileHandler(context: StepContext, step: MissionStep): Promise<StepOutcome> {
  const action = canonicalStepAction(step.action);
  const environmentId = workspaceIdOf(context, step) ?? planWorkspaceId(context.plan);
  const report = (outcome: StepOutcome) => {
    if (outcome.lastMessage) context.log(`  → ${outcome.lastMessage}`);
    return outcome;
  };
  if (!environmentId)
    return report(
      policyFailure(
        `missing_environment_target: ${action} works only in a Private Workspace mission (this plan runs on My Desktop). Use save_artifact for a deliverable, or switch the left panel to a Private Workspace and recompile.`,
      ),
    );
  const { params } = step;
  const path = [params.path, params.name, params.file].map(trimmedText).find((text) => text !== "") ?? "";
  const key = trimmedText(params.storageKey);
  const files = context.services.runContext;
  const recordContext = (source: string) => ({
    planId: context.plan.id,
    phaseId: context.phase.id,
    stepId: step.id,
    source,
  });
  const register = (name: string, output: PhaseOutput) =>
    context.hooks.storeCapture(context.phase, step, name, output, { append: false, source: "" });
  try {
    if (action === "write_workspace_file") {
      const content = contentParam(params);
      if (!path)
        return report(
          executionFailure("write_workspace_file: params.path is required (relative to the workspace files folder)."),
        );
      if (content.trim() === "")
        return report(
          executionFailure(
            "write_workspace_file: nothing to write (params.content was empty — an unresolved {{template}} usually means the source capture produced no data).",
          ),
        );
      const written = await files.writeFile(environmentId, path, content);
      const name = key || workspaceFileStem(written.relativePath);
      register(name, deterministic(context.phase.id, { [name]: content, _path: written.relativePath }, content));
      await files
        .recordExistingFile(
          environmentId,
          context.runId,
          name,
          written.relativePath,
          content,
          recordContext("workspace_file_write"),
        )
        .catch(() => null);
      return report(succeeded(`wrote ${content.length} chars to workspace ${written.relativePath} → {{${name}}}`));
    }
    if (action === "read_workspace_file") {
      if (!path)
        return report(
          executionFailure("read_workspace_file: params.path is required (relative to the workspace files folder)."),
        );
      const read = await files.readFile(environmentId, path);
      const name = key || workspaceFileStem(read.relativePath);
      register(name, deterministic(context.phase.id, { [name]: read.text, _path: read.relativePath }, read.text));
      await files
        .recordExistingFile(
          environmentId,
          context.runId,
          name,
          read.relativePath,
          read.text,
          recordContext("workspace_file_read"),
        )
        .catch(() => null);
      const cut = read.truncated ? " (truncated to the read cap)" : "";
      return report(succeeded(`read ${read.bytes} bytes from workspace ${read.relativePath}${cut} → {{${name}}}`));
    }
    const rows = await files.listFiles(environmentId, path || undefined);
    const listing = files.formatFileList(rows);
    const name = key || "workspace_files";
    register(name, deterministic(context.phase.id, { [name]: listing, _count: String(rows.length) }, listing));
    const under = path ? ` under ${path}` : "";
    return report(succeeded(`listed ${rows.length} workspace file(s)${under} → {{${name}}}`));
  } catch (error) {
    return report(executionFailure(`${action} failed: ${errorText(error)}`));
  }
}
