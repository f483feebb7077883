import { ShieldAlert } from "lucide-react";
import { useEffect, useRef } from "react";
import type { WorkflowEngineApi } from "../../../engine/engineApi";
import type { ApprovalCardModel } from "./approvalCards";

const TONES = {
  primary: "bg-teal-700 text-white hover:bg-teal-600",
  danger: "border border-red-800 text-red-300 hover:bg-red-950",
  plain: "border border-zinc-700 text-zinc-200 hover:bg-zinc-800",
};

/**
 * The card of the engine's current pause, with the buttons that answer it; `keepClear` names the
 * elements a tip beside it must not cover.
 */
export function ApprovalCardView({
  card,
  engine,
  keepClear,
}: {
  card: ApprovalCardModel;
  engine: WorkflowEngineApi;
  keepClear?: string;
}) {
  const section = useRef<HTMLElement>(null);
  // The dock follows the run down the plan, so a new pause could sit above what it shows.
  useEffect(() => section.current?.scrollIntoView?.({ block: "nearest" }), [card.kind, card.title, card.command]);
  return (
    <section
      ref={section}
      role="alertdialog"
      aria-label={card.title}
      data-pause-kind={card.kind}
      data-onboarding="approval-gate"
      data-onboarding-clear={keepClear}
      className="flex flex-col gap-1 rounded border border-amber-700 bg-amber-950/30 p-2 text-xs"
    >
      <h3 className="flex items-center gap-1 font-semibold text-amber-200">
        <ShieldAlert size={14} /> {card.title}
      </h3>
      {card.lines.map((line, index) => (
        <p key={index} className="text-zinc-300">
          {line}
        </p>
      ))}
      {card.command !== undefined && (
        <pre
          aria-label="Command"
          className="max-h-48 select-text overflow-y-auto whitespace-pre-wrap break-all rounded bg-black p-2 font-mono text-[11px] text-zinc-100"
        >
          {card.command}
        </pre>
      )}
      {card.note && <p className="text-[10px] text-zinc-500">{card.note}</p>}
      <div className="flex flex-wrap gap-2">
        {card.buttons.map((button) => (
          <button
            key={button.label}
            type="button"
            title={button.title}
            className={`rounded px-2 py-0.5 ${TONES[button.tone ?? "plain"]}`}
            onClick={() => button.run(engine)}
          >
            {button.label}
          </button>
        ))}
      </div>
    </section>
  );
}
