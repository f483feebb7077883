// What the settings dialog works with, built in the composition module from the app's services.

import type { LocalModelCheck } from "../../models/modelCatalogue";
import type { KeyProvider } from "../../models/providerKeys";
import type { DiscoveryAnswer } from "../../models/providerKeys";
import type { SecretCheck } from "../../models/runtime/probe";
import type { RuntimeStatusStore } from "../../models/runtime/statusStore";
import type { ConnectDocumentAnswer } from "../../models/connect/connectInput";
import type { QuickConnectDeps } from "../../models/views/QuickConnectPanel";
import type { OnboardingService } from "../../onboarding/onboardingService";
import type { SettingsService } from "../../settings/settingsService";
import type { UpdateChecker } from "../../updates/views/useUpdateState";
import type { SystemLogsViewProps } from "../../ui/SystemLogsView";
import type { VerdictLogEntry } from "../../plan/verdicts";

export type LogFn = (level: "error" | "warn" | "info", source: string, message: string, detail?: string) => void;

export interface SettingsDialogServices {
  settings: Pick<SettingsService, "getSettings" | "subscribe" | "updateSettings" | "keyStorage" | "keysKeptInFile">;
  runtimeStatus: Pick<RuntimeStatusStore, "getSnapshot" | "subscribe" | "refresh">;
  verifyKey: (provider: KeyProvider, key: string, runtimeBaseUrl: string) => Promise<boolean>;
  checkSecret: (baseUrl: string, key: string, timeoutMs: number) => Promise<SecretCheck>;
  autoDetect: (baseUrl: string, secret: string) => Promise<string | null>;
  discoverCompat: (baseUrl: string, key: string) => Promise<DiscoveryAnswer>;
  fetchConnectDocument: (baseUrl: string, secret: string, app: string) => Promise<ConnectDocumentAnswer>;
  quickConnect: Omit<QuickConnectDeps, "fetchDocument">;
  onboarding: Pick<
    OnboardingService,
    "ensureLoaded" | "getPrefs" | "subscribe" | "updatePrefs" | "replay" | "resetDismissed"
  >;
  updates: UpdateChecker;
  /** The verdict history, for the readiness to enforce verification. */
  verdicts: { list(): readonly VerdictLogEntry[]; subscribe(listener: () => void): () => void };
  systemLog: SystemLogsViewProps["log"];
  log: LogFn;
  openExternal: (url: string) => void;
  hasWebGpu: () => boolean;
  /** Why the in-browser engine cannot run a model here, or null. */
  localModelUnavailable: LocalModelCheck;
  isShell: () => boolean;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}
