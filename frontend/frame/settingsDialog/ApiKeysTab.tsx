import { CheckCircle2, ExternalLink, XCircle } from "lucide-react";
import { parseConnectInput } from "../../models/connect/connectInput";
import type { KeyProvider } from "../../models/providerKeys";
import { cleanRuntimeAppName } from "../../models/runtime/headers";
import { RUNTIME_CLASSES } from "../../models/runtimeModes";
import { CompatEndpointPanel } from "../../models/views/CompatEndpointPanel";
import { QuickConnectPanel } from "../../models/views/QuickConnectPanel";
import { DEFAULT_RUNTIME_BASE_URL, normalizeRuntimeBaseUrl } from "../../settings/baseUrls";
import type { ApiKeys } from "../../settings/settingsRecord";
import type { KeyStorageKind } from "../../settings/settingsService";
import { MAKER_ORIGIN } from "../../shell/native";
import type { SettingsSectionProps } from "./sectionProps";

export const KEY_STORAGE_LINES: Record<KeyStorageKind, string> = {
  protected: "Keys are kept in this computer's keyring.",
  session: "No keyring answered; the keys saved in settings.json stay there until one does.",
  page: "Keys are kept in this page's memory only.",
};

interface CloudProvider {
  id: Exclude<KeyProvider, "corvanthe">;
  title: string;
  keyPage: string;
  placeholder: string;
  note?: string;
}

const CLOUD_PROVIDERS: CloudProvider[] = [
  { id: "google", title: "Google (Gemini)", keyPage: "https://aistudio.google.com/apikey", placeholder: "AIza…" },
  {
    id: "anthropic",
    title: "Anthropic (Claude)",
    keyPage: "https://console.anthropic.com/settings/keys",
    placeholder: "sk-ant-…",
  },
  { id: "openai", title: "OpenAI (GPT)", keyPage: "https://platform.openai.com/api-keys", placeholder: "sk-…" },
  {
    id: "openCodeGo",
    title: "OpenCode Go (Open models)",
    keyPage: "https://opencode.ai/auth",
    placeholder: "sk-…",
    note: "Curated open-weight gateway (Qwen, DeepSeek, Kimi, GLM, MiniMax, MiMo). One key unlocks every opencode-go/* model in the routing pickers.",
  },
  {
    id: "openRouter",
    title: "OpenRouter (Multi-vendor)",
    keyPage: "https://openrouter.ai/keys",
    placeholder: "sk-or-v1-…",
    note: "Free models (ids ending in :free) and reasoning models from many vendors; reasoning-capable models receive the reasoning flag.",
  },
];

export const SESSION_KEY_NOTE = "Kept for this session only — no keyring answered.";

const input = "w-full rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs text-zinc-100";
const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";

function CheckMark({ result, ok, bad }: { result: "success" | "error" | undefined; ok: string; bad: string }) {
  if (!result) return null;
  return result === "success" ? (
    <span className="flex items-center text-xs text-emerald-400">
      <CheckCircle2 size={12} />
      {ok}
    </span>
  ) : (
    <span className="flex items-center text-xs text-red-400">
      <XCircle size={12} />
      {bad}
    </span>
  );
}

function KeyNote({ text }: { text: string | undefined }) {
  return text ? <p className="key-note text-[11px] text-amber-400">{text}</p> : null;
}

export function ApiKeysTab({ draft, change, services, state }: SettingsSectionProps) {
  const runtime = draft.corvantheRuntime;
  const status = state.runtime;
  const setKey = (name: keyof ApiKeys, value: string) => change({ apiKeys: { [name]: value } });
  const sessionOnly = services.settings.keyStorage() === "session";
  const keptInFile = services.settings.keysKeptInFile();
  // A key typed while no keyring answers lasts until Halyx closes; one the file already held stays.
  const keyNote = (name: keyof ApiKeys): string | undefined => {
    const typed = draft.apiKeys[name].trim();
    return sessionOnly && typed && typed !== keptInFile[name] ? SESSION_KEY_NOTE : undefined;
  };
  const online = status.health === "online";
  const health = status.lastProbeAt === null && status.health !== "checking" ? "not probed" : status.health;
  const runtimeRejected = online || status.unauthorized ? "Rejected by the runtime" : "Runtime unreachable";
  const classes = status.classes?.classes;
  const hasClasses = classes && Object.keys(classes).length > 0;
  const connectPaste = (value: string, previous: string): boolean => {
    if (value.length - previous.length <= 1) return false;
    const parsed = parseConnectInput(value);
    if (!parsed) return false;
    state.connect(parsed, "field");
    return true;
  };

  return (
    <div className="space-y-4">
      <div className="text-xs text-zinc-400">
        <p>Your keys stay on this computer and go only to the provider they belong to.</p>
        <p id="key-storage-line" className="mt-1">
          {KEY_STORAGE_LINES[services.settings.keyStorage()]}
        </p>
      </div>

      <section id="runtime-section" className="space-y-2 rounded border border-zinc-800 p-3">
        <div className="flex flex-wrap items-center gap-2">
          <h3 className="text-sm font-semibold">Corvanthe Runtime</h3>
          <span className="rounded bg-teal-900/60 px-1.5 text-[10px] text-teal-200">Runtime Modes</span>
          <button
            type="button"
            className="flex items-center gap-1 text-xs text-teal-300 hover:underline"
            onClick={() => services.openExternal(MAKER_ORIGIN)}
          >
            Get Corvanthe <ExternalLink size={11} />
          </button>
          <span id="runtime-health" title={runtime.baseUrl} className="ml-auto text-xs text-zinc-400">
            {health}
            {status.unauthorized ? " · secret rejected" : ""}
          </span>
        </div>
        <p className="text-xs text-zinc-400">
          The runtime is an OpenAI-compatible router on this computer or your network. You address it by mode (what kind
          of work, how fast, how private) rather than by model; newer runtimes issue a secret key for each app.
        </p>
        <label className="block text-xs text-zinc-300">
          Base URL
          <input
            id="runtime-base-url"
            className={`${input} mt-1`}
            placeholder={`${DEFAULT_RUNTIME_BASE_URL}  — or paste a connect link`}
            value={runtime.baseUrl}
            onChange={(e) => {
              if (!connectPaste(e.target.value, runtime.baseUrl))
                change({ corvantheRuntime: { baseUrl: e.target.value } });
            }}
            onBlur={(e) => change({ corvantheRuntime: { baseUrl: normalizeRuntimeBaseUrl(e.target.value) } })}
          />
        </label>
        <div className="flex items-center gap-2">
          <button
            type="button"
            className={button}
            title="Probe the current URL, then 127.0.0.1/localhost on ports 8088, 8787 and 11434"
            onClick={() => void state.autoDetect()}
          >
            Auto Detect
          </button>
          <button
            type="button"
            className={button}
            title="Re-run the health probe and refresh the discovered modes"
            disabled={status.health === "checking"}
            onClick={state.refreshRuntime}
          >
            Recheck
          </button>
          {state.autoDetected === "found" && <span className="text-xs text-emerald-400"> Runtime found</span>}
          {state.autoDetected === "none" && (
            <span className="text-xs text-amber-400"> No runtime on the usual ports</span>
          )}
        </div>
        <label className="block text-xs text-zinc-300">
          Runtime secret key
          <div className="mt-1 flex gap-2">
            <input
              id="runtime-secret"
              type="password"
              className={input}
              value={draft.apiKeys.corvanthe}
              onChange={(e) => {
                if (!connectPaste(e.target.value, draft.apiKeys.corvanthe)) setKey("corvanthe", e.target.value);
              }}
            />
            <button
              type="button"
              className={button}
              disabled={state.checking.corvanthe}
              onClick={() => void state.verifyKey("corvanthe")}
            >
              Verify
            </button>
          </div>
        </label>
        <KeyNote text={keyNote("corvanthe")} />
        <CheckMark result={state.results.corvanthe} ok=" Accepted" bad={runtimeRejected} />
        <p className="text-xs text-zinc-500">
          Left empty, Halyx sends the built-in default credential (the "Default credential" setting below). The key goes
          only to the base URL above and never into backups.
        </p>
        <label className="block text-xs text-zinc-300">
          Default credential
          <input
            id="runtime-default-credential"
            type="password"
            className={`${input} mt-1`}
            value={runtime.defaultCredential}
            onChange={(e) => change({ corvantheRuntime: { defaultCredential: e.target.value } })}
          />
        </label>
        <QuickConnectPanel
          baseUrl={runtime.baseUrl}
          secretKey={draft.apiKeys.corvanthe}
          appId={runtime.appId ?? ""}
          online={online}
          unauthorized={status.unauthorized}
          routing={draft.modelRouting}
          busy={state.qcBusy}
          lastResult={state.qcResult}
          pendingHost={state.pendingHost}
          onConfirmHost={state.confirmHost}
          connect={state.connect}
          useEndpoint={(baseUrl) => {
            change({ corvantheRuntime: { baseUrl } });
            void services.runtimeStatus
              .refresh(baseUrl, draft.apiKeys.corvanthe, { force: true })
              .catch(() => undefined);
          }}
          applyRouting={(routing) => change({ modelRouting: { ...routing } })}
          deps={{ ...services.quickConnect, fetchDocument: services.fetchConnectDocument }}
        />
        <label className="block text-xs text-zinc-300">
          App name
          <input
            id="runtime-app-id"
            className={`${input} mt-1`}
            placeholder="corvanthe-halyx"
            value={runtime.appId ?? ""}
            onChange={(e) => change({ corvantheRuntime: { appId: e.target.value } })}
            onBlur={(e) => change({ corvantheRuntime: { appId: cleanRuntimeAppName(e.target.value) } })}
          />
          <span className="text-[11px] text-zinc-500">
            sent as <code>corvanthe-app</code>; a connect link's <code>n=</code> sets it
          </span>
        </label>
        {online && (
          <div className="text-xs">
            <div className="font-medium text-zinc-300">Capabilities right now</div>
            <p className="text-zinc-400">
              {status.modesFromRuntime
                ? `${status.modes.length} modes served by this runtime`
                : "mode list not discoverable — using the built-in 18"}
            </p>
            {hasClasses ? (
              <div className="mt-1 flex flex-wrap gap-1">
                {RUNTIME_CLASSES.map((name) => {
                  const entry = classes[name];
                  const availability = entry?.availability ?? "unavailable";
                  const tip = `${name}: ${availability}${entry?.lane ? ` (${entry.lane})` : ""}${entry?.why ? ` — ${entry.why}` : ""}`;
                  return (
                    <span key={name} title={tip} className="rounded bg-zinc-800 px-1.5 py-0.5">
                      {name} · {availability}
                    </span>
                  );
                })}
              </div>
            ) : (
              <p className="text-zinc-400">
                This runtime does not expose <code>/v1/corvanthe/classes</code>; availability is shown per mode in the
                routing pickers instead.
              </p>
            )}
            <p className="mt-1 text-zinc-500">
              ready = serving now · admittable = on disk, may take a moment · cloud = leaves the box · unavailable =
              nothing can serve it.
            </p>
          </div>
        )}
      </section>

      <CompatEndpointPanel
        section={draft.openAiCompatible}
        apiKey={draft.apiKeys.openAiCompatible}
        onSection={(patch) => change({ openAiCompatible: patch })}
        onKey={(key) => setKey("openAiCompatible", key)}
        keyNote={keyNote("openAiCompatible")}
        discover={services.discoverCompat}
        log={(message, detail) => services.log("error", "settings.compat", message, detail)}
      />

      {CLOUD_PROVIDERS.map((provider) => (
        <section key={provider.id} data-provider={provider.id} className="space-y-1 rounded border border-zinc-800 p-3">
          <div className="flex items-center gap-2">
            <h3 className="text-sm font-semibold">{provider.title}</h3>
            <button
              type="button"
              className="flex items-center gap-1 text-xs text-teal-300 hover:underline"
              onClick={() => services.openExternal(provider.keyPage)}
            >
              Get Key <ExternalLink size={11} />
            </button>
          </div>
          {provider.note && <p className="text-xs text-zinc-400">{provider.note}</p>}
          <div className="flex gap-2">
            <input
              type="password"
              aria-label={`${provider.title} key`}
              className={input}
              placeholder={provider.placeholder}
              value={draft.apiKeys[provider.id]}
              onChange={(e) => setKey(provider.id, e.target.value)}
            />
            <button
              type="button"
              className={button}
              disabled={!draft.apiKeys[provider.id].trim() || state.checking[provider.id]}
              onClick={() => void state.verifyKey(provider.id)}
            >
              Verify
            </button>
          </div>
          <KeyNote text={keyNote(provider.id)} />
          <CheckMark result={state.results[provider.id]} ok=" Verified" bad=" Invalid" />
        </section>
      ))}
    </div>
  );
}
