// The workspace file service as the engine's run context: the engine counts saved keys and reads
// files in its own shapes; everything else passes through.

import type { WorkspaceFileService } from "../../workspaces/workspaceFileService";
import type { RunContextPort } from "./enginePorts";

export function workspaceRunContext(files: WorkspaceFileService): RunContextPort {
  return {
    writeFile: (environmentId, path, text) => files.writeFile(environmentId, path, text),
    readFile: async (environmentId, path, maxBytes) => {
      const { relativePath, text, bytes, truncated } = await files.readFile(environmentId, path, maxBytes);
      return { relativePath, text, bytes, truncated };
    },
    listFiles: async (environmentId, sub) => (await files.listFiles(environmentId, sub)).map((row) => ({ ...row })),
    formatFileList: (rows) => files.formatFileList(rows),
    asTemplateOutputs: (environmentId) => files.asTemplateOutputs(environmentId),
    hydrate: async (environmentId) => Object.keys((await files.hydrate(environmentId)).entries).length,
    beginRun: (environmentId, run) => files.beginRun(environmentId, run),
    finishRun: (environmentId, missionId, outcome) => files.finishRun(environmentId, missionId, outcome),
    recordCapture: async (environmentId, missionId, key, output, context) => {
      const entry = await files.recordCapture(environmentId, missionId, key, output, context);
      return entry ? { path: entry.path, chars: entry.chars } : null;
    },
    recordExistingFile: (environmentId, missionId, key, path, text, context) =>
      files.recordExistingFile(environmentId, missionId, key, path, text, context),
    recordArtifact: (environmentId, missionId, name, text, context) =>
      files.recordArtifact(environmentId, missionId, name, text, context),
  };
}
