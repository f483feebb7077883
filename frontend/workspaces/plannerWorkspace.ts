// A Private Workspace as the planner sees it: the execution-environment block (target, host access,
// persistent grants, pages, accounts) and the workspace-context block (saved keys and files from
// earlier runs, and the file actions), with the progress summary of a workspace compile.
// Labels only: no account secret and no file content beyond the saved previews reaches the prompt.

import type { Clock } from "../common/clock";
import type { BridgeGrant } from "./bridgeAccess";
import type { WorkspaceSurface } from "./environmentDrivers";
import type { EnvironmentRecord } from "./environmentRecord";
import type { ContextEntry } from "./workspaceContextRecords";
import type { PlannerFileSummary } from "./workspaceFileService";

export interface PlannerWorkspaceDeps {
  environments: {
    get(id: string): EnvironmentRecord | null;
    getSurfaces(id: string): WorkspaceSurface[];
  };
  files: { describeForPlanner(environmentId: string): Promise<PlannerFileSummary> };
  clock: Clock;
}

export interface PlannerWorkspaceBlock {
  block: string;
  summary: string;
}

const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;
const FIELDS_SHOWN = 8;

const NO_GRANTS = "- (none pre-approved — request one with a host_bridge step; the user approves a specific resource)";

/** "just now", "<m>m ago", "<h>h ago" under 48 hours, else "<d>d ago"; "" for an unreadable or future time. */
export function ageOf(capturedAt: string, now: number): string {
  const at = Date.parse(capturedAt);
  if (Number.isNaN(at) || at > now) return "";
  const elapsed = now - at;
  if (elapsed < MINUTE_MS) return "just now";
  if (elapsed < HOUR_MS) return `${Math.floor(elapsed / MINUTE_MS)}m ago`;
  if (elapsed < 48 * HOUR_MS) return `${Math.floor(elapsed / HOUR_MS)}h ago`;
  return `${Math.floor(elapsed / (24 * HOUR_MS))}d ago`;
}

function grantLines(grants: readonly BridgeGrant[]): string[] {
  const persistent = grants.filter((grant) => grant.duration === "persistent");
  if (persistent.length === 0) return [NO_GRANTS];
  return persistent.map((grant) => `- ${grant.capability} (${grant.access}) → ${grant.resourceId}`);
}

function pageLines(surfaces: readonly WorkspaceSurface[]): string[] {
  if (surfaces.length === 0)
    return [
      "- (no page open yet — the runtime binds steps to the workspace's primary page automatically; omit windowId)",
    ];
  return surfaces.map(
    (surface) => `- window_id \`${surface.surfaceId}\` — ${surface.title}${surface.url ? ` (${surface.url})` : ""}`,
  );
}

function accountLines(record: EnvironmentRecord): string[] {
  if (record.accountRefs.length === 0)
    return ["- (no accounts recorded; the user signs into services manually inside the workspace browser)"];
  return record.accountRefs.map(
    (account) =>
      `- ${account.service}: ${account.label}${account.usernameHint ? ` (${account.usernameHint})` : ""} — signed in manually inside the workspace; the session persists`,
  );
}

function executionEnvironment(record: EnvironmentRecord, surfaces: readonly WorkspaceSurface[]): string[] {
  const grants = grantLines(record.bridgePolicy.grants);
  return [
    "## [EXECUTION_ENVIRONMENT]",
    "- Preferred target: Private Workspace",
    `- Workspace: ${record.name} (environmentId ${record.environmentId}) — tier ${record.tier}, browser ${record.browserProcess || "chromium"}`,
    `- Host access: ${
      record.bridgePolicy.default === "deny"
        ? "deny (no host_bridge requests will be approved)"
        : "ask — every host resource needs an approved host_bridge step"
    }`,
    '- Every phase and step executes in this workspace unless it carries {"executionTarget":{"kind":"host"}}, which is allowed only after a host_bridge grant.',
    "- Available bridge resources (labels only):",
    ...grants,
    "- Do not assume access to host files or windows that are not listed.",
    '- The shell, exec and code actions are not available here and will be refused. Use page-content actions (navigate, click, type, keys, scroll, wait, wait_for, focus, save_artifact and the workspace file actions); to read a host file, request it: {"action":"host_bridge","params":{"capability":"host_file_read","resourceId":"C:\\\\Users\\\\me\\\\Documents\\\\brief.txt","reason":"Read the brief","storageKey":"brief"}}.',
    '- Page-content steps run in the background; a step that touches browser menus or an OS dialog needs {"requiresForeground":true} in its params and briefly takes over the screen.',
    "- Downloads land in the workspace's own downloads folder. Separate logins and downloads. Not a security sandbox.",
    "",
    "## [ENVIRONMENT_STATE]",
    ...pageLines(surfaces),
    "",
    "## [AVAILABLE_HOST_BRIDGES]",
    ...grants,
    "",
    "## Workspace accounts (labels only — never secrets)",
    ...accountLines(record),
  ];
}

function keyLine(entry: ContextEntry, now: number): string {
  if (entry.kind === "download") return `- ${entry.key} — download, ${entry.path}`;
  const age = ageOf(entry.capturedAt, now);
  const facts = [entry.kind, `${entry.chars} chars`, ...(age ? [age] : []), entry.path].join(", ");
  const fields = entry.fields?.length ? ` (fields: ${entry.fields.slice(0, FIELDS_SHOWN).join(", ")})` : "";
  return `- {{workspace.${entry.key}}} — ${facts}${fields} — "${entry.preview}"`;
}

function workspaceContext(saved: PlannerFileSummary, now: number): string[] {
  const lines = [
    "## [WORKSPACE_CONTEXT]",
    "- This workspace keeps everything it gathers as files: every capture, host_bridge read and deliverable of this mission is saved automatically under context/<run>/ and indexed by its storageKey, so prefer an outputCapture with a descriptive storageKey.",
    "- Saved context from earlier runs (latest per key). Reference any of these in step params as {{workspace.<key>}}; captures made THIS run are {{<storageKey>}} as usual:",
  ];
  if (saved.keys.length === 0)
    lines.push("- (nothing saved yet — this workspace has not gathered anything in an earlier run)");
  for (const entry of saved.keys) lines.push(keyLine(entry, now));
  if (saved.moreKeys > 0) lines.push(`- …and ${saved.moreKeys} more saved key(s)`);
  lines.push("- Workspace files (files/ and downloads/):");
  if (saved.files.length === 0) lines.push("- (no files or downloads yet)");
  for (const file of saved.files) lines.push(`- ${file.relativePath} (${file.size} bytes)`);
  if (saved.moreFiles > 0) lines.push(`- …and ${saved.moreFiles} more file(s)`);
  lines.push(
    "- File actions (paths are relative to the workspace files folder, never host paths; downloads/ is read-only):",
    '- {"action":"write_workspace_file","params":{"path":"notes/summary.md","content":"{{summary}}"}}',
    '- {"action":"read_workspace_file","params":{"path":"notes/summary.md","storageKey":"summary_notes"}}',
    '- {"action":"list_workspace_files","params":{"path":"downloads","storageKey":"downloaded_files"}}',
  );
  return lines;
}

/** The planner's workspace source: null for a workspace that does not exist. */
export function plannerWorkspaces(deps: PlannerWorkspaceDeps): {
  describe(environmentId: string): Promise<PlannerWorkspaceBlock | null>;
} {
  return {
    async describe(environmentId) {
      const record = deps.environments.get(environmentId);
      if (!record) return null;
      const surfaces = deps.environments.getSurfaces(environmentId);
      const saved = await deps.files.describeForPlanner(environmentId).catch(() => null);
      const lines = executionEnvironment(record, surfaces);
      if (saved) lines.push("", ...workspaceContext(saved, deps.clock.now()));
      const keys = saved ? saved.keys.length + saved.moreKeys : 0;
      return {
        block: lines.join("\n"),
        summary: `${record.name}: ${surfaces.length} page(s), host access ${record.bridgePolicy.default}, ${keys} saved key(s)`,
      };
    },
  };
}
