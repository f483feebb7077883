// What an allowed host_bridge request does: read or write one host file through the native bridge
// (which re-checks the path against the grant's resource), import the clipboard, or open a window
// to the host steps that follow.

import type { BridgeDecision, BridgeRequest } from "../../workspaces/bridgeAccess";
import type { MissionStep, PhaseOutput } from "../../plan/planTypes";
import { contentParam, trimmedText, type StepContext } from "./stepContext";

export interface BridgeOperationResult {
  success: boolean;
  message: string;
  artifactRefs?: string[];
}

export const NEEDS_DESKTOP_APP = "host file bridge needs the desktop app";

interface HostFileRead {
  path: string;
  bytes: number;
  truncated: boolean;
  text: string;
}

function isHostFileRead(value: unknown): value is HostFileRead {
  if (typeof value !== "object" || value === null) return false;
  const reply = value as Record<string, unknown>;
  return typeof reply.path === "string" && typeof reply.text === "string" && typeof reply.bytes === "number";
}

export function bridgeStorageKey(step: MissionStep): string {
  return trimmedText(step.params.storageKey) || `bridge_${step.id}`;
}

export async function runBridgeOperation(
  context: StepContext,
  step: MissionStep,
  request: BridgeRequest,
  decision: Extract<BridgeDecision, { kind: "allowed" }>,
): Promise<BridgeOperationResult> {
  const { services } = context;
  const key = bridgeStorageKey(step);
  const store = (output: PhaseOutput, append: boolean, source: string) =>
    context.hooks.storeCapture(context.phase, step, key, output, { append, source });
  const fileArgs = () => services.hostAccess.hostFileCallArgs(request, decision);
  switch (request.capability) {
    case "host_file_read":
    case "host_folder_read": {
      const args = fileArgs();
      if (!services.native.isShell() || !args) return { success: false, message: NEEDS_DESKTOP_APP };
      const reply = await services.native.invoke("bridge_read_host_file", { ...args, maxBytes: null });
      if (!isHostFileRead(reply)) return { success: false, message: "bridge_read_host_file: malformed reply" };
      store(
        {
          phaseId: context.phase.id,
          extractedData: { [key]: reply.text, _path: reply.path },
          rawContent: reply.text,
          content: reply.text,
          confidence: 1,
          captureKind: "deterministic",
        },
        true,
        "bridge_read",
      );
      const cut = reply.truncated ? " (truncated to the bridge cap)" : "";
      return { success: true, message: `read ${reply.bytes} bytes from ${reply.path}${cut} → {{${key}}}` };
    }
    case "host_file_write":
    case "host_folder_write": {
      const args = fileArgs();
      if (!services.native.isShell() || !args) return { success: false, message: NEEDS_DESKTOP_APP };
      const contents = contentParam(step.params);
      if (contents === "") return { success: false, message: "host_file_write: params.content is empty" };
      const written = await services.native.invoke("bridge_write_host_file", { ...args, contents });
      const path = typeof written === "string" && written !== "" ? written : args.path;
      return { success: true, message: `wrote ${contents.length} chars to ${path}`, artifactRefs: [path] };
    }
    case "host_window_control":
    case "host_window_read":
      return {
        success: true,
        message: `host window ${request.resourceId} may now be used by host-targeted steps in this mission`,
      };
    case "clipboard_import": {
      const text = (await services.desktop.readClipboardText()) ?? "";
      store(
        {
          phaseId: context.phase.id,
          extractedData: { [key]: text },
          rawContent: text,
          ...(text ? { content: text } : {}),
          confidence: text ? 0.9 : 0.1,
          captureKind: text ? "deterministic" : "unavailable",
        },
        false,
        "clipboard_import",
      );
      return { success: true, message: `imported ${text.length} chars from the host clipboard → {{${key}}}` };
    }
    default:
      return { success: false, message: `${request.capability} is not implemented in this release` };
  }
}
