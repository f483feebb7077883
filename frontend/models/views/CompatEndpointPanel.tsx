import { X } from "lucide-react";
import { useState } from "react";
import { normalizeCompatBaseUrl } from "../../settings/baseUrls";
import { distinctModels } from "../../settings/settingsRecord";
import type { DiscoveryAnswer } from "../providerKeys";
import { errorText } from "../../common/errorText";

export interface CompatSection {
  label: string;
  baseUrl: string;
  models: string[];
}

export interface CompatEndpointPanelProps {
  section: CompatSection;
  apiKey: string;
  onSection: (patch: Partial<CompatSection>) => void;
  onKey: (key: string) => void;
  /** A line under the key field (how long a typed key lasts). */
  keyNote?: string;
  discover: (baseUrl: string, key: string) => Promise<DiscoveryAnswer>;
  log: (message: string, detail: string) => void;
}

const FILTER_ABOVE = 12;

export function discoveryLine(answer: DiscoveryAnswer): string {
  if (answer.ok) return `${answer.models.length} models · ${answer.latencyMs ?? "?"} ms`;
  switch (answer.reason) {
    case "unauthorized":
      return `Key rejected (HTTP ${answer.status ?? 401})`;
    case "not_configured":
      return "Enter a base URL first";
    case "bad_response":
      return `HTTP ${answer.status} from /models`;
    default:
      return "Unreachable";
  }
}

const input = "w-full rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs text-zinc-100";
const button = "rounded border border-zinc-700 px-2 py-1 text-xs hover:bg-zinc-800 disabled:opacity-50";

export function CompatEndpointPanel({
  section,
  apiKey,
  onSection,
  onKey,
  keyNote,
  discover,
  log,
}: CompatEndpointPanelProps) {
  const [running, setRunning] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [found, setFound] = useState<string[]>([]);
  const [filter, setFilter] = useState("");
  const [manual, setManual] = useState("");
  const chosen = section.models;
  const setModels = (models: string[]) => onSection({ models: distinctModels(models) });
  const run = async () => {
    setRunning(true);
    try {
      const answer = await discover(section.baseUrl, apiKey);
      setLine(discoveryLine(answer));
      if (answer.ok) setFound(answer.models);
    } catch (error: unknown) {
      log("OpenAI-compatible discovery failed", errorText(error));
      setLine("Unreachable");
    } finally {
      setRunning(false);
    }
  };
  const shown =
    found.length > FILTER_ABOVE ? found.filter((id) => id.toLowerCase().includes(filter.toLowerCase())) : found;
  const addManual = () => {
    if (manual.trim()) setModels([...chosen, manual.trim()]);
    setManual("");
  };
  return (
    <section id="compat-endpoint" className="space-y-2 rounded border border-zinc-800 p-3">
      <h3 className="text-sm font-semibold">OpenAI-compatible endpoint</h3>
      <input
        className={input}
        placeholder="Name (e.g. Office LM Studio)"
        value={section.label}
        onChange={(e) => onSection({ label: e.target.value })}
      />
      <input
        id="compat-base-url"
        className={input}
        placeholder="http://192.168.1.50:1234/v1"
        value={section.baseUrl}
        onChange={(e) => onSection({ baseUrl: e.target.value })}
        onBlur={(e) => onSection({ baseUrl: normalizeCompatBaseUrl(e.target.value) })}
      />
      <input
        type="password"
        className={input}
        placeholder="API key (optional — sent only to this base URL)"
        value={apiKey}
        onChange={(e) => onKey(e.target.value)}
      />
      {keyNote && <p className="key-note text-[11px] text-amber-400">{keyNote}</p>}
      <div className="flex items-center gap-2">
        <button
          type="button"
          className={button}
          disabled={running || !section.baseUrl.trim()}
          onClick={() => void run()}
        >
          Discover models
        </button>
        {line && (
          <span id="compat-status" className="text-xs text-zinc-400">
            {line}
          </span>
        )}
      </div>
      {found.length > 0 && (
        <div>
          <div className="text-xs text-zinc-400">Served by this endpoint — tick to add</div>
          {found.length > FILTER_ABOVE && (
            <input
              className={`${input} mt-1`}
              placeholder="filter…"
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
          )}
          <div className="mt-1 max-h-40 overflow-y-auto">
            {shown.map((id) => (
              <label key={id} className="flex items-center gap-2 text-xs">
                <input
                  type="checkbox"
                  checked={chosen.includes(id)}
                  onChange={(e) => setModels(e.target.checked ? [...chosen, id] : chosen.filter((m) => m !== id))}
                />
                {id}
              </label>
            ))}
          </div>
        </div>
      )}
      <div>
        <div className="text-xs text-zinc-400">Models in the pickers ({chosen.length})</div>
        {chosen.length === 0 ? (
          <p className="text-xs text-zinc-500">None yet — discover, or add an id by hand.</p>
        ) : (
          <ul className="mt-1 flex flex-wrap gap-1">
            {chosen.map((id) => (
              <li key={id} className="flex items-center gap-1 rounded bg-zinc-800 px-1.5 py-0.5 text-xs">
                {id}
                <button
                  type="button"
                  aria-label={`Remove ${id}`}
                  onClick={() => setModels(chosen.filter((m) => m !== id))}
                >
                  <X size={12} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <div className="mt-1 flex gap-2">
          <input
            className={input}
            placeholder="model id exactly as the server spells it"
            value={manual}
            onChange={(e) => setManual(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") addManual();
            }}
          />
          <button type="button" className={button} onClick={addManual}>
            Add
          </button>
        </div>
      </div>
    </section>
  );
}
