// The headers of every runtime request: the bearer credential, the app's name and the routing hints.

import { DEFAULT_RUNTIME_CREDENTIAL } from "../../settings/settingsRecord";

export const DEFAULT_RUNTIME_APP = "corvanthe-halyx";

export interface RuntimeHeaderOptions {
  secretKey?: string;
  defaultCredential?: string;
  app?: string;
  json?: boolean;
  mode?: string;
  intent?: string;
  accept?: string[];
  cluster?: string;
  persist?: boolean;
}

/** The application name as it may travel in a header; empty when nothing of it remains. */
export function cleanRuntimeAppName(app: string | undefined): string {
  return (app ?? "")
    .trim()
    .replace(/\s+/g, "-")
    .replace(/[^A-Za-z0-9._-]/g, "")
    .slice(0, 64);
}

export function safeRuntimeAppName(app: string | undefined): string {
  return cleanRuntimeAppName(app) || DEFAULT_RUNTIME_APP;
}

export function runtimeHeaders(options: RuntimeHeaderOptions = {}): Record<string, string> {
  const secret = (options.secretKey ?? "").trim();
  const credential = secret || (options.defaultCredential ?? "").trim() || DEFAULT_RUNTIME_CREDENTIAL;
  const headers: Record<string, string> = {
    Authorization: `Bearer ${credential}`,
    "corvanthe-app": safeRuntimeAppName(options.app),
    "corvanthe-scope": "user",
  };
  if (options.json !== false) headers["Content-Type"] = "application/json";
  if (options.mode) headers["corvanthe-mode"] = options.mode;
  if (options.intent) headers["corvanthe-intent"] = options.intent;
  if (options.accept && options.accept.length > 0) headers["corvanthe-accept"] = options.accept.join(",");
  if (options.cluster) headers["corvanthe-cluster"] = options.cluster;
  if (options.persist) headers["corvanthe-persist"] = "1";
  return headers;
}
