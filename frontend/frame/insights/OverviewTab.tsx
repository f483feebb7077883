import { useMemo } from "react";
import { useService } from "../../ui/useService";
import {
  buildInsightsSnapshot,
  insightsAge,
  type InsightsSnapshot,
  resolveRunSubject,
  type RunSubject,
} from "../../missions/records/insights";
import { type InsightsServices, subscribeAll } from "./insightsServices";
import { useSaveFailure } from "./useSaveFailure";

const percent = (rate: number | null) => (rate === null ? "—" : `${Math.round(rate * 100)}%`);

function barColour(rate: number | null): string {
  if (rate === null) return "bg-zinc-600";
  if (rate >= 0.9) return "bg-emerald-500";
  if (rate >= 0.6) return "bg-amber-500";
  return "bg-red-500";
}

const subjectText = (subject: RunSubject) =>
  subject.kind === "unknown" ? subject.id : `${subject.kind}: ${subject.label}`;

/** The figures, the readiness card, the pass-rate chart, flaky and failing steps, skills and macro health. */
export function OverviewTab({ services, onRerun }: { services: InsightsServices; onRerun: (s: RunSubject) => void }) {
  const { verdicts, journal, usage, skills, recordings, history, schedules } = services;
  const { failure, saveFile } = useSaveFailure(services.saveTextFile);
  const subscribe = useMemo(
    () => subscribeAll(verdicts.subscribe, journal.subscribe, usage.subscribe, skills.subscribe, recordings.subscribe),
    [verdicts, journal, usage, skills, recordings],
  );
  const snapshot = useService(subscribe, () =>
    buildInsightsSnapshot(
      {
        verdicts: verdicts.list(),
        skills: skills.list(),
        recordings: recordings.loadAll(),
        schedules: schedules?.list() ?? [],
        journal: journal.list(),
        usage: usage.summary(),
      },
      services.now(),
    ),
  );
  const readiness = useService(verdicts.subscribe, () => services.readiness(verdicts.list()));
  const lists = {
    skills: skills.list(),
    recordings: recordings.loadAll(),
    history: history.list(),
    schedules: schedules?.list() ?? [],
  };
  const subjectOf = (id: string) => resolveRunSubject(id, lists);
  const { verdictTotals: totals } = snapshot;
  const now = services.now();
  const figures: [string, string | number][] = [
    ["Runs (verdict log)", totals.runs],
    ["Pass rate", percent(totals.pass + totals.fail > 0 ? totals.pass / (totals.pass + totals.fail) : null)],
    ["Verdicts", totals.verdicts],
    ["Tokens today (est.)", snapshot.usage.todayTokens.toLocaleString()],
    ["Tokens 7d (est.)", snapshot.usage.last7DaysTokens.toLocaleString()],
    ["Repairs journaled", snapshot.journaledRepairs],
  ];
  return (
    <div className="flex flex-col gap-3">
      <dl className="grid grid-cols-3 gap-2">
        {figures.map(([label, value]) => (
          <div key={label} className="rounded border border-zinc-800 p-2" data-figure={label}>
            <dt className="text-[10px] text-zinc-500">{label}</dt>
            <dd className="text-sm font-semibold text-zinc-100">{value}</dd>
          </div>
        ))}
      </dl>
      <section aria-label="Verification readiness" className="rounded border border-zinc-800 p-2 text-xs">
        {readiness.ready ? (
          <p className="text-emerald-300">Shadow verification looks stable — you can enable enforcement in Settings.</p>
        ) : (
          <ul className="list-disc pl-4 text-zinc-300">
            {readiness.blockers.map((blocker) => (
              <li key={blocker}>{blocker}</li>
            ))}
          </ul>
        )}
        <p className="mt-1 text-zinc-500">
          {readiness.totals.verdicts} verdicts · {readiness.totals.runs} runs · fail {percent(readiness.failRate)} ·
          inconclusive {percent(readiness.inconclusiveRate)} · ~{snapshot.likelyFalsePositives} false-pos
        </p>
      </section>
      <PassRateChart days={snapshot.passRateByDay} />
      <section aria-label="Flaky steps" className="text-xs">
        <h3 className="mb-1 font-semibold text-zinc-300">Flaky steps</h3>
        {snapshot.flakySteps.length === 0 ? (
          <p className="text-zinc-500">None detected — steps are verifying consistently.</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {snapshot.flakySteps.map((step) => (
              <StepRow
                key={`${step.planOrSkillId}/${step.stepId}`}
                lead={`${Math.round(step.flipRate * 100)}% flips`}
                stepId={step.stepId}
                subject={subjectOf(step.planOrSkillId)}
                tail={`${step.pass}✓ ${step.fail}✗`}
                onRerun={onRerun}
              />
            ))}
          </ul>
        )}
      </section>
      <section aria-label="Failing steps" className="text-xs">
        <h3 className="mb-1 font-semibold text-zinc-300">Failing steps</h3>
        {snapshot.topFailingSteps.length === 0 ? (
          <p className="text-zinc-500">No failing steps.</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {snapshot.topFailingSteps.map((step) => (
              <StepRow
                key={`${step.planOrSkillId}/${step.stepId}`}
                lead={`${step.fails}✗`}
                stepId={step.stepId}
                subject={subjectOf(step.planOrSkillId)}
                tail={insightsAge(step.lastTs, now)}
                onRerun={onRerun}
              />
            ))}
          </ul>
        )}
      </section>
      <SkillsSection skills={snapshot.skills} />
      <section aria-label="Macro health" className="text-xs">
        <h3 className="mb-1 font-semibold text-zinc-300">Macro health</h3>
        <p className="text-zinc-300">
          {snapshot.macroHealth.healthy} healthy · {snapshot.macroHealth.drifting} drifting ·{" "}
          {snapshot.macroHealth.broken} broken · {snapshot.macroHealth.unknown} unrun
        </p>
      </section>
      <button
        type="button"
        className="self-start rounded border border-zinc-700 px-2 py-1 text-xs"
        onClick={() => {
          const at = services.now();
          saveFile(`corvanthe-run-report-${at}.json`, services.runReportJson(at));
        }}
      >
        Export the run report (verdict rollups + skill metrics)
      </button>
      {failure && (
        <p role="alert" className="text-xs text-red-400">
          {failure}
        </p>
      )}
    </div>
  );
}

function PassRateChart({ days }: { days: InsightsSnapshot["passRateByDay"] }) {
  if (days.length === 0)
    return <p className="text-xs text-zinc-500">No verdicts logged yet — run a mission or replay a macro.</p>;
  const largest = Math.max(...days.map((day) => day.verdicts));
  return (
    <section aria-label="Verification pass rate by day" className="text-xs">
      <h3 className="mb-1 font-semibold text-zinc-300">Verification pass rate by day</h3>
      <div className="flex h-16 items-end gap-1">
        {days.map((day) => (
          <div
            key={day.date}
            data-date={day.date}
            title={`${day.date}: ${day.pass}✓ ${day.fail}✗ ${day.inconclusive}◌ (${percent(day.passRate)})`}
            className={`w-3 rounded-t ${barColour(day.passRate)}`}
            style={{ height: `${Math.max(8, (day.verdicts / largest) * 64)}px` }}
          />
        ))}
      </div>
    </section>
  );
}

function StepRow(props: {
  lead: string;
  stepId: string;
  subject: RunSubject;
  tail: string;
  onRerun: (subject: RunSubject) => void;
}) {
  const { subject } = props;
  const label = subject.kind === "schedule" ? "Run the owning schedule now" : "Re-run";
  return (
    // In the narrow sidebar the step's name wraps; its age and button keep one line.
    <li className="flex items-start gap-2 rounded border border-zinc-800 px-2 py-1">
      <span className="w-16 shrink-0 text-amber-300">{props.lead}</span>
      <span className="min-w-0 flex-1">
        <span className="block break-all font-mono text-zinc-200">{props.stepId}</span>
        <span className="block break-words text-zinc-500">{subjectText(subject)}</span>
      </span>
      <span className="flex shrink-0 items-center gap-2 whitespace-nowrap">
        <span className="text-zinc-400">{props.tail}</span>
        {subject.kind !== "unknown" && (
          <button type="button" className="rounded border border-zinc-700 px-1" onClick={() => props.onRerun(subject)}>
            {label}
          </button>
        )}
      </span>
    </li>
  );
}

function SkillsSection({ skills }: { skills: InsightsSnapshot["skills"] }) {
  return (
    <section aria-label="Skills — DER & cost" className="text-xs">
      <h3 className="mb-1 font-semibold text-zinc-300">Skills — DER &amp; cost</h3>
      {skills.length === 0 ? (
        <p className="text-zinc-500">No skills yet — distill one from a verified run.</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {skills.slice(0, 8).map((skill) => (
            <li key={skill.id} className="flex gap-2">
              <span className="truncate text-zinc-200">{skill.name}</span>
              <span className="ml-auto text-zinc-400">
                DER {percent(skill.der)} · {skill.runs} runs · {skill.repairs} repairs
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
