import { assembleModelCatalogue, compatCatalogueRows, withLocalAvailability } from "../../models/modelCatalogue";
import { RUNTIME_PRESETS } from "../../models/runtimeModes";
import { ModelPicker } from "../../models/views/ModelPicker";
import type { RoutedTask, VerificationEnforcement } from "../../settings/settingsRecord";
import type { SettingsSectionProps } from "./sectionProps";
import { NumberInput } from "../../ui/NumberInput";
import { clampedNumber, debugPort } from "./settingsNumbers";
import { ShadowReadiness } from "./ShadowReadiness";

const TASKS: { task: RoutedTask; title: string; text: string }[] = [
  { task: "planning", title: "Desktop Planning", text: "Used for compiling goals into multi-window mission plans." },
  { task: "vision", title: "Vision Analysis", text: "Used for verifying screen states and reading UI elements." },
  { task: "reasoning", title: "Deep Reasoning", text: "Used for complex decision making during workflow execution." },
];

const ENFORCEMENT: { id: VerificationEnforcement; label: string; hint: string }[] = [
  { id: "off", label: "Off", hint: "No checks" },
  { id: "shadow", label: "Shadow", hint: "Log only · never fails a run" },
  { id: "enforce", label: "Enforce", hint: "A failed check fails the step" },
];

const DIALOG_HANDLING = [
  { id: "auto", label: "Automatic" },
  { id: "ask", label: "Ask me" },
  { id: "off", label: "Off" },
] as const;

const input = "w-32 rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs text-zinc-100";
const card = "space-y-2 rounded border border-zinc-800 p-3";

export function ModelRoutingTab({ draft, change, state, services }: SettingsSectionProps) {
  const routing = draft.modelRouting;
  const catalogue = withLocalAvailability(
    assembleModelCatalogue(state.runtime.modes, compatCatalogueRows(draft.openAiCompatible)),
    services.localModelUnavailable,
  );
  const readyCount = catalogue.filter((row) => state.ready[row.provider]).length;
  const health =
    state.runtime.lastProbeAt === null && state.runtime.health !== "checking" ? "not probed" : state.runtime.health;
  const tailor = draft.tailor;
  const enforcement = draft.verification.enforcement;
  const numberField = (
    label: string,
    key: "synthesisBudgetTokens" | "watchIntervalMinutes" | "matrixBudgetChars",
    min: number,
    step: number,
    fallback: number,
  ) => (
    <label className="flex items-center justify-between gap-2 text-xs">
      {label}
      <NumberInput
        aria-label={label}
        min={min}
        step={step}
        className={input}
        value={tailor[key]}
        parse={(text) => clampedNumber(text, min, fallback)}
        commit={(value) => change({ tailor: { [key]: value } })}
      />
    </label>
  );
  return (
    <div className="space-y-4">
      <p className="text-xs text-zinc-400">
        Route different subtasks to specific models based on their strengths. The dot next to each option shows whether
        that provider's API key is configured. <span className="text-emerald-400">{readyCount} ready</span> ·{" "}
        <span className="text-amber-400">{catalogue.length - readyCount} need keys</span>
      </p>
      <section className={card}>
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold">Auto-set to Corvanthe Runtime</h3>
          <span className="text-xs text-zinc-400">runtime {health}</span>
        </div>
        <p className="text-xs text-zinc-400">
          Route all three tasks through the runtime. A screenshot on any task is pinned to the <code>vision</code> class
          automatically; a plain text job keeps the mode you chose.
        </p>
        <div className="grid grid-cols-3 gap-2">
          {RUNTIME_PRESETS.map((preset) => {
            const marked =
              routing.planning === preset.planning &&
              routing.vision === preset.vision &&
              routing.reasoning === preset.reasoning;
            return (
              <button
                key={preset.id}
                type="button"
                data-preset={preset.id}
                aria-pressed={marked}
                title={`${preset.planning} · ${preset.vision} · ${preset.reasoning}`}
                className={`rounded border p-2 text-left text-xs ${marked ? "border-teal-500 bg-teal-950/40" : "border-zinc-700 hover:bg-zinc-800"}`}
                onClick={() =>
                  change({
                    modelRouting: { planning: preset.planning, vision: preset.vision, reasoning: preset.reasoning },
                  })
                }
              >
                <div className="font-medium text-zinc-100">{preset.label}</div>
                <div className="text-zinc-400">{preset.hint}</div>
              </button>
            );
          })}
        </div>
        {state.runtime.health === "offline" && (
          <p className="text-xs text-amber-400">
            The runtime is not answering at {draft.corvantheRuntime.baseUrl}. Presets still apply; requests will fail
            with a start-the-runtime message until it is up. Configure it under API Keys → Corvanthe Runtime.
          </p>
        )}
      </section>
      {TASKS.map(({ task, title, text }) => (
        <section key={task} className="space-y-1">
          <h3 className="text-sm font-semibold">{title}</h3>
          <p className="text-xs text-zinc-400">{text}</p>
          <ModelPicker
            id={`picker-${task}`}
            value={routing[task]}
            models={catalogue}
            ready={state.ready}
            verified={state.verified}
            onChange={(id) => change({ modelRouting: { [task]: id } })}
          />
        </section>
      ))}
      <section className={card}>
        <h3 className="text-sm font-semibold">Runtime verification</h3>
        <p className="text-xs text-zinc-400">
          After each step the app can mechanically check (free UIA, no vision) that the step did what it should, and
          record a pass / fail / inconclusive verdict.
        </p>
        <div className="grid grid-cols-3 gap-2">
          {ENFORCEMENT.map((choice) => (
            <button
              key={choice.id}
              type="button"
              aria-pressed={enforcement === choice.id}
              className={`rounded border p-2 text-left text-xs ${enforcement === choice.id ? "border-teal-500 bg-teal-950/40" : "border-zinc-700 hover:bg-zinc-800"}`}
              onClick={() => change({ verification: { enforcement: choice.id } })}
            >
              <div className="font-medium">{choice.label}</div>
              <div className="text-zinc-400">{choice.hint}</div>
            </button>
          ))}
        </div>
        <ShadowReadiness
          enforcement={enforcement}
          verdicts={services.verdicts}
          onPromote={() => change({ verification: { enforcement: "enforce" } })}
        />
      </section>
      <section className={card}>
        <h3 className="text-sm font-semibold">Tailor (org knowledge → missions)</h3>
        <p className="text-xs text-zinc-400">
          Tailor reads your process documents and drafts missions from them; these limits bound what one analysis may
          spend.
        </p>
        {numberField("Synthesis budget per analysis (tokens)", "synthesisBudgetTokens", 10000, 10000, 400000)}
        {numberField("Watched folders: minutes between re-scans", "watchIntervalMinutes", 5, 5, 30)}
        {numberField("Org matrix budget in planning prompts (chars)", "matrixBudgetChars", 300, 100, 1200)}
        <label className="flex items-start gap-2 text-xs">
          <input
            type="checkbox"
            checked={tailor.cloudAllowed !== false}
            onChange={(e) => change({ tailor: { cloudAllowed: e.target.checked } })}
          />
          <span>
            Allow cloud synthesis
            <span className="block text-zinc-500">
              Off = deterministic pass + local models only. Document text never leaves this machine.
            </span>
          </span>
        </label>
        <label className="flex items-start gap-2 text-xs">
          <input
            type="checkbox"
            checked={tailor.injectOrgMatrix === true}
            onChange={(e) => change({ tailor: { injectOrgMatrix: e.target.checked } })}
          />
          <span>
            Inject the org matrix into ordinary Define compiles
            <span className="block text-zinc-500">
              Tailor-sourced compiles always get it; this adds your processes, systems and vocabulary to every plan.
            </span>
          </span>
        </label>
      </section>
      <section className={card}>
        <h3 className="text-sm font-semibold">Automation tiers</h3>
        <p className="text-xs text-zinc-400">
          Optional higher-fidelity tiers. Both fall back automatically to the standard keyboard/mouse path, so turning
          them off never breaks a mission.
        </p>
        <label className="flex items-start gap-2 text-xs">
          <input
            type="checkbox"
            checked={draft.browserAutomation.cdpEnabled}
            onChange={(e) => change({ browserAutomation: { cdpEnabled: e.target.checked } })}
          />
          <span>
            Chrome DevTools Protocol (browsers)
            <span className="block text-zinc-500">
              Drives browsers started with --remote-debugging-port. Off by default: any program on this computer can use
              an open debugging port.
            </span>
          </span>
        </label>
        {draft.browserAutomation.cdpEnabled && (
          <label className="flex items-center justify-between gap-2 pl-6 text-xs">
            Debug port
            <NumberInput
              id="cdp-port"
              aria-label="Debug port"
              min={1024}
              max={65535}
              className={input}
              value={draft.browserAutomation.port}
              parse={debugPort}
              commit={(port) => change({ browserAutomation: { port } })}
            />
          </label>
        )}
        <label className="flex items-start gap-2 text-xs">
          <input
            type="checkbox"
            checked={draft.automation.visionClick}
            onChange={(e) => change({ automation: { visionClick: e.target.checked } })}
          />
          <span>
            Vision click fallback
            <span className="block text-zinc-500">
              When no element matches, a screenshot finds the target to click.
            </span>
          </span>
        </label>
        <label className="flex items-center justify-between gap-2 text-xs">
          <span>
            Modal dialog handling
            <span className="block text-zinc-500">
              What happens when a step opens a dialog the plan did not expect.
            </span>
          </span>
          <select
            className="rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-xs"
            value={draft.automation.dialogHandling}
            onChange={(e) => change({ automation: { dialogHandling: e.target.value as "auto" | "ask" | "off" } })}
          >
            {DIALOG_HANDLING.map((choice) => (
              <option key={choice.id} value={choice.id}>
                {choice.label}
              </option>
            ))}
          </select>
        </label>
      </section>
    </div>
  );
}
