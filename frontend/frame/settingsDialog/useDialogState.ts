// The settings dialog's state besides the working copy: key checks, the runtime status fed from
// the working copy, auto-detection and Quick Connect with its confirmation of a new host.

import { useCallback, useEffect, useRef, useState } from "react";
import {
  type ConnectEndpoint,
  type ConnectOutcome,
  type ConnectSource,
  type ParsedConnectInput,
  type QuickConnectResult,
  chooseConnectEndpoint,
  connectLogLine,
  hostNeedingConfirmation,
  maskConnectKey,
} from "../../models/connect/connectInput";
import type { KeyProvider } from "../../models/providerKeys";
import { safeRuntimeAppName } from "../../models/runtime/headers";
import type { RuntimeStatusSnapshot } from "../../models/runtime/statusStore";
import { useRuntimeStatus } from "../../models/views/useRuntimeStatus";
import type { ProviderFlags } from "../../models/views/pickerModel";
import type { AppSettings, SettingsPatch } from "../../settings/settingsRecord";
import { providerReadiness, readinessByProvider } from "../frameModel";
import type { SettingsDialogServices } from "./dialogServices";
import { errorText } from "../../common/errorText";

export type CheckResult = "success" | "error";
export const KEY_PROVIDERS: KeyProvider[] = ["google", "anthropic", "openai", "openCodeGo", "openRouter", "corvanthe"];

export interface DialogState {
  checking: Partial<Record<KeyProvider, boolean>>;
  results: Partial<Record<KeyProvider, CheckResult>>;
  verifyKey: (provider: KeyProvider) => Promise<void>;
  runtime: RuntimeStatusSnapshot;
  refreshRuntime: () => void;
  autoDetected: "found" | "none" | null;
  autoDetect: () => Promise<void>;
  ready: ProviderFlags;
  verified: ProviderFlags;
  qcBusy: boolean;
  qcResult: QuickConnectResult | null;
  pendingHost: string | null;
  connect: (parsed: ParsedConnectInput, source: ConnectSource) => void;
  confirmHost: (yes: boolean) => void;
}

const STATUS_DELAY_MS = 600;

/** The working copy's runtime address and secret, 600 ms after they last changed. */
function useSettled(value: string, delay: number, services: SettingsDialogServices): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const handle = services.setTimeout(() => setSettled(value), delay);
    return () => services.clearTimeout(handle);
  }, [value, delay, services]);
  return settled;
}

interface PendingConnect {
  parsed: ParsedConnectInput;
  source: ConnectSource;
  endpoint: ConnectEndpoint;
  outcome: ConnectOutcome;
}

export function useDialogState(
  services: SettingsDialogServices,
  draft: AppSettings,
  change: (patch: SettingsPatch) => void,
): DialogState {
  const [checking, setChecking] = useState<DialogState["checking"]>({});
  const [results, setResults] = useState<DialogState["results"]>({});
  const [autoDetected, setAutoDetected] = useState<DialogState["autoDetected"]>(null);
  const [qcBusy, setQcBusy] = useState(false);
  const [qcResult, setQcResult] = useState<QuickConnectResult | null>(null);
  const [pending, setPending] = useState<PendingConnect | null>(null);
  const draftRef = useRef(draft);
  draftRef.current = draft;

  const runtimeSection = draft.corvantheRuntime;
  const baseUrl = useSettled(runtimeSection.baseUrl, STATUS_DELAY_MS, services);
  const secret = useSettled(draft.apiKeys.corvanthe, STATUS_DELAY_MS, services);
  const runtime = useRuntimeStatus(baseUrl, secret, services.runtimeStatus);

  const refreshRuntime = useCallback(() => {
    const current = draftRef.current;
    void services.runtimeStatus
      .refresh(current.corvantheRuntime.baseUrl, current.apiKeys.corvanthe, { force: true })
      .catch(() => undefined);
  }, [services]);

  const verifyKey = useCallback(
    async (provider: KeyProvider) => {
      const current = draftRef.current;
      const key = current.apiKeys[provider];
      if (!key.trim() && provider !== "corvanthe") return;
      setChecking((c) => ({ ...c, [provider]: true }));
      setResults((r) => ({ ...r, [provider]: undefined }));
      let result: CheckResult = "error";
      try {
        result = (await services.verifyKey(provider, key, current.corvantheRuntime.baseUrl)) ? "success" : "error";
      } catch (error: unknown) {
        services.log("error", "settings.verify", `API key verification request failed (${provider})`, errorText(error));
      }
      setResults((r) => ({ ...r, [provider]: result }));
      setChecking((c) => ({ ...c, [provider]: false }));
    },
    [services],
  );

  const autoDetect = useCallback(async () => {
    const current = draftRef.current;
    try {
      const found = await services.autoDetect(current.corvantheRuntime.baseUrl, current.apiKeys.corvanthe);
      if (found) {
        change({ corvantheRuntime: { baseUrl: found } });
        void services.runtimeStatus.refresh(found, current.apiKeys.corvanthe, { force: true }).catch(() => undefined);
        setAutoDetected("found");
      } else {
        setAutoDetected("none");
      }
    } catch (error: unknown) {
      services.log("error", "settings.corvanthe", "Corvanthe Runtime auto-detect failed", errorText(error));
      setAutoDetected("none");
    }
  }, [services, change]);

  const finishConnect = useCallback(
    async ({ parsed, source, endpoint, outcome }: PendingConnect) => {
      try {
        const runtimePatch: Record<string, string> = { baseUrl: endpoint.baseUrl };
        if (parsed.app) runtimePatch.appId = safeRuntimeAppName(parsed.app);
        const patch: SettingsPatch = { apiKeys: { corvanthe: parsed.apiKey }, corvantheRuntime: runtimePatch };
        change(patch);
        await services.settings.updateSettings(patch);
        void services.runtimeStatus.refresh(endpoint.baseUrl, parsed.apiKey, { force: true }).catch(() => undefined);
        setResults((r) => ({
          ...r,
          corvanthe: outcome === "accepted" ? "success" : outcome === "rejected" ? "error" : undefined,
        }));
        const result: QuickConnectResult = {
          kind: parsed.kind,
          source,
          baseUrl: endpoint.baseUrl,
          keyMasked: maskConnectKey(parsed.apiKey),
          model: parsed.model,
          outcome,
          scope: endpoint.scope,
        };
        if (parsed.app) result.app = safeRuntimeAppName(parsed.app);
        setQcResult(result);
        services.log("info", "settings.corvanthe", connectLogLine(result));
      } catch (error: unknown) {
        services.log("error", "settings.corvanthe", "Corvanthe Quick Connect failed", errorText(error));
      } finally {
        setQcBusy(false);
      }
    },
    [services, change],
  );

  const connect = useCallback(
    (parsed: ParsedConnectInput, source: ConnectSource) => {
      setQcBusy(true);
      setResults((r) => ({ ...r, corvanthe: undefined }));
      void (async () => {
        try {
          const { endpoint, outcome } = await chooseConnectEndpoint(parsed, services.checkSecret);
          const saved = services.settings.getSettings().corvantheRuntime.baseUrl;
          const host = hostNeedingConfirmation(endpoint.baseUrl, saved);
          if (host) {
            setPending({ parsed, source, endpoint, outcome });
            return;
          }
          await finishConnect({ parsed, source, endpoint, outcome });
        } catch (error: unknown) {
          services.log("error", "settings.corvanthe", "Corvanthe Quick Connect failed", errorText(error));
          setQcBusy(false);
        }
      })();
    },
    [services, finishConnect],
  );

  const confirmHost = useCallback(
    (yes: boolean) => {
      const waiting = pending;
      setPending(null);
      if (!waiting) return;
      if (yes) void finishConnect(waiting);
      else setQcBusy(false);
    },
    [pending, finishConnect],
  );

  const readiness = providerReadiness(draft, { webgpu: services.hasWebGpu(), runtimeHealth: runtime.health });
  const ready: ProviderFlags = readinessByProvider(readiness);
  const verdict = (provider: KeyProvider) =>
    results[provider] === "success" ? true : results[provider] === "error" ? false : undefined;
  const verified: ProviderFlags = {
    google: verdict("google"),
    anthropic: verdict("anthropic"),
    openai: verdict("openai"),
    "opencode-go": verdict("openCodeGo"),
    openrouter: verdict("openRouter"),
    corvanthe: runtime.unauthorized ? false : verdict("corvanthe"),
  };

  return {
    checking,
    results,
    verifyKey,
    runtime,
    refreshRuntime,
    autoDetected,
    autoDetect,
    ready,
    verified,
    qcBusy,
    qcResult,
    pendingHost: pending ? (hostNeedingConfirmation(pending.endpoint.baseUrl, "") ?? null) : null,
    connect,
    confirmHost,
  };
}
