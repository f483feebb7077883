// A card's host-access policy with its standing grants, and its recent audit events.

import type { EnvironmentAuditEvent, EnvironmentRecord } from "../environmentRecord";
import { TONE_CLASSES, auditTone, relativeTime, spaced } from "./workspaceCopy";
import type { RunOperation } from "./usePanelOperations";
import type { PanelEnvironments } from "./workspacePanelServices";

const POLICIES = [
  { value: "ask", label: "Ask every time" },
  { value: "deny", label: "Always deny" },
] as const;

export interface HostAccessSectionProps {
  record: EnvironmentRecord;
  environments: Pick<PanelEnvironments, "setBridgeDefault" | "revokeGrant">;
  run: RunOperation;
  disabled: boolean;
}

export function HostAccessSection({ record, environments, run, disabled }: HostAccessSectionProps) {
  const id = record.environmentId;
  const grants = record.bridgePolicy.grants.filter((grant) => grant.duration === "persistent");
  return (
    <section aria-label="Host access">
      <h4 className="text-zinc-300">Host access</h4>
      <div className="flex gap-1" role="group" aria-label="Host access policy">
        {POLICIES.map((policy) => (
          <button
            key={policy.value}
            type="button"
            aria-pressed={record.bridgePolicy.default === policy.value}
            className={`rounded px-2 py-0.5 ${record.bridgePolicy.default === policy.value ? "bg-zinc-700" : ""}`}
            disabled={disabled}
            onClick={() => run(id, () => environments.setBridgeDefault(id, policy.value))}
          >
            {policy.label}
          </button>
        ))}
      </div>
      <p className="text-zinc-500">
        When a mission needs one of your files or windows it asks first; you approve that one resource.
      </p>
      <ul aria-label="Standing grants">
        {grants.map((grant) => (
          <li key={grant.grantId} className="flex items-center justify-between gap-2">
            <span className="truncate">{`Always: ${spaced(grant.capability)} → ${grant.resourceId}`}</span>
            <button
              type="button"
              disabled={disabled}
              onClick={() => run(id, () => environments.revokeGrant(id, grant.grantId))}
            >
              Revoke
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

const DETAIL_KEYS = ["resource", "note", "kind", "error"] as const;

/** The event's detail; none when it is the error the card already shows above. */
function eventDetail(event: EnvironmentAuditEvent, shownError: string | undefined): string {
  const found = DETAIL_KEYS.map((key) => event.payload[key]).find((value) => typeof value === "string" && value !== "");
  return typeof found === "string" && found !== shownError ? ` — ${found}` : "";
}

export function RecentActivitySection({
  events,
  now,
  shownError,
}: {
  events: EnvironmentAuditEvent[];
  now: number;
  /** The card's own error line, which the events need not repeat. */
  shownError?: string;
}) {
  return (
    <section aria-label="Recent activity">
      <h4 className="text-zinc-300">Recent activity</h4>
      {events.length === 0 ? (
        <p className="text-zinc-500">Nothing yet.</p>
      ) : (
        <ul aria-label="Audit events">
          {events.map((event) => (
            <li key={event.eventId} data-tone={auditTone(event.type)} className={TONE_CLASSES[auditTone(event.type)]}>
              <span className="text-zinc-500">{relativeTime(event.createdAt, now)}</span>{" "}
              {`${spaced(event.type)}${eventDetail(event, shownError)}`}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
