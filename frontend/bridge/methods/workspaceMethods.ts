// Private Workspaces as agents see them: the list, and starting one by id or exact name. Creating
// and deleting them stays with the user.

import type { GatewayMethod } from "../agentGateway";
import { errorText } from "../../common/errorText";
import { AgentGatewayError } from "../gatewayErrors";
import type { AgentBridgeMethodDeps, BridgeWorkspaces, WorkspaceBrief } from "./methodDeps";

function workspacesOf(deps: AgentBridgeMethodDeps): BridgeWorkspaces {
  if (!deps.workspaces)
    throw new AgentGatewayError("platform_unsupported", "Private Workspaces are not available in this Halyx build.");
  return deps.workspaces;
}

export function resolveWorkspace(deps: AgentBridgeMethodDeps, value: unknown): WorkspaceBrief {
  const workspaces = workspacesOf(deps);
  const text = typeof value === "string" ? value.trim() : "";
  if (!text)
    throw new AgentGatewayError(
      "invalid_params",
      "environment must be a Private Workspace id or name (see workspaces_list).",
    );
  const all = workspaces.list();
  const byId = all.find((w) => w.id === text);
  if (byId) return byId;
  const named = all.filter((w) => w.name.toLowerCase() === text.toLowerCase());
  if (named.length === 1) return named[0];
  throw new AgentGatewayError(
    "not_found",
    named.length > 1
      ? `More than one Private Workspace is named "${text}" — pass its id.`
      : `No Private Workspace "${text}".`,
    { candidates: (named.length > 1 ? named : all).map(({ id, name, state }) => ({ id, name, state })) },
  );
}

/** Resolves the workspace and starts it unless it runs. */
export async function startWorkspace(deps: AgentBridgeMethodDeps, value: unknown): Promise<WorkspaceBrief> {
  const workspace = resolveWorkspace(deps, value);
  try {
    return await workspacesOf(deps).ensureStarted(workspace.id);
  } catch (caught) {
    const message = errorText(caught);
    throw new AgentGatewayError("action_failed", `Private Workspace "${workspace.name}" could not start: ${message}`, {
      environmentId: workspace.id,
    });
  }
}

export function workspaceMethods(deps: AgentBridgeMethodDeps): GatewayMethod[] {
  return [
    {
      method: "environments.list",
      tier: "observe",
      handler: async () => {
        const environments = deps.workspaces?.list() ?? [];
        return {
          available: deps.workspaces !== undefined,
          count: environments.length,
          environments,
          ...(environments.length === 0
            ? {
                hint: "No Private Workspaces yet. The user creates them in Halyx (left panel → Private Workspace); agents cannot.",
              }
            : {}),
        };
      },
    },
    {
      method: "environment.start",
      tier: "act",
      handler: async (params) => ({ environment: await startWorkspace(deps, params.environment) }),
    },
  ];
}
