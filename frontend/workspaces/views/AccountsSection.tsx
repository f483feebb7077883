// A card's account labels: what the user signed into inside the workspace browser. Labels only:
// the profile keeps the real sign-in, and a password is never asked for here.

import { X } from "lucide-react";
import { useState } from "react";
import type { EnvironmentRecord } from "../environmentRecord";
import type { RunOperation } from "./usePanelOperations";
import type { PanelEnvironments } from "./workspacePanelServices";

export interface AccountsSectionProps {
  record: EnvironmentRecord;
  environments: Pick<PanelEnvironments, "addAccount" | "removeAccount">;
  run: RunOperation;
  disabled: boolean;
}

export function AccountsSection({ record, environments, run, disabled }: AccountsSectionProps) {
  const [service, setService] = useState("");
  const [label, setLabel] = useState("");
  const [hint, setHint] = useState("");
  const id = record.environmentId;
  const add = () =>
    run(id, () => {
      const account = environments.addAccount(id, {
        service,
        label,
        ...(hint.trim() === "" ? {} : { usernameHint: hint.trim() }),
        sessionMode: "browser_session",
      });
      setService("");
      setLabel("");
      setHint("");
      return `Account label saved. Sign into ${account.service} inside the workspace browser — the profile keeps the session.`;
    });
  const fields = [
    { name: "Service", value: service, set: setService },
    { name: "Label", value: label, set: setLabel },
    { name: "User hint", value: hint, set: setHint },
  ];
  return (
    <section aria-label="Accounts (labels only)">
      <h4 className="text-zinc-300">Accounts (labels only)</h4>
      {record.accountRefs.length === 0 ? (
        <p className="text-zinc-500">
          No accounts recorded. Start the workspace and sign into a service in its window — the profile keeps you signed
          in. Add a label so plans know it exists.
        </p>
      ) : (
        <ul aria-label="Accounts">
          {record.accountRefs.map((account) => (
            <li key={account.accountRefId} className="flex items-center justify-between gap-2">
              <span>{`${account.service}: ${account.label}${account.usernameHint ? ` (${account.usernameHint})` : ""}`}</span>
              <button
                type="button"
                aria-label={`Remove ${account.service}: ${account.label}`}
                disabled={disabled}
                onClick={() => run(id, () => environments.removeAccount(id, account.accountRefId))}
              >
                <X size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex gap-1">
        {fields.map((field) => (
          <input
            key={field.name}
            className="w-0 flex-1 rounded bg-zinc-900 px-1"
            placeholder={field.name}
            aria-label={field.name}
            value={field.value}
            onChange={(event) => field.set(event.target.value)}
          />
        ))}
      </div>
      <button
        type="button"
        className="rounded border border-zinc-700 px-2 py-0.5"
        disabled={disabled || service.trim() === "" || label.trim() === ""}
        onClick={add}
      >
        Add label
      </button>
      <p className="text-zinc-500">
        Passwords are never stored. Halyx pauses and lets you type them yourself when a step needs one.
      </p>
    </section>
  );
}
