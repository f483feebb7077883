// The Private Workspaces as the bridge's methods reach them, built by the host's composition over
// the workspaces' environment service.

import type { BridgeWorkspaces, WorkspaceBrief } from "./methods/methodDeps";

export interface BridgeEnvironmentSource {
  list(): { environmentId: string; name: string; state: string; tier: string }[];
  getSurfaces(id: string): { title: string }[];
  ensureStarted(id: string): Promise<unknown>;
}

export function bridgeWorkspaces(environments: BridgeEnvironmentSource): BridgeWorkspaces {
  const briefOfRecord = (record: ReturnType<BridgeEnvironmentSource["list"]>[number]): WorkspaceBrief => {
    const surfaces = environments.getSurfaces(record.environmentId);
    return {
      id: record.environmentId,
      name: record.name,
      state: record.state,
      tier: record.tier,
      pages: surfaces.length,
      primary: surfaces[0]?.title || null,
    };
  };
  const find = (id: string) => environments.list().find((record) => record.environmentId === id);
  return {
    list: () => environments.list().map(briefOfRecord),
    ensureStarted: async (id) => {
      if (!find(id)) throw new Error(`No Private Workspace ${id}.`);
      await environments.ensureStarted(id);
      const record = find(id);
      if (!record) throw new Error(`No Private Workspace ${id}.`);
      return briefOfRecord(record);
    },
  };
}
