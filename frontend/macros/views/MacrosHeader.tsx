import { useRef, useState } from "react";
import { Maximize2 } from "lucide-react";
import { MACRO_LIBRARY_CAP, type MacroRecording } from "../macroRecording";
import { exportLibrary, importLibrary } from "./macroActions";
import type { MacrosViewServices } from "./macrosViewServices";
import { type SecretFinding, capTitle, scanSecrets, secretScanText } from "./libraryModel";

export interface MacrosHeaderProps {
  services: MacrosViewServices;
  recordings: readonly MacroRecording[];
  onMessage: (text: string) => void;
  onOpenTimeline: (recordingId: string) => void;
  onOpenModal?: () => void;
}

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800";

/** The library's title with its count, and the export, secret scan and import controls. */
export function MacrosHeader({ services, recordings, onMessage, onOpenTimeline, onOpenModal }: MacrosHeaderProps) {
  const [findings, setFindings] = useState<SecretFinding[] | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const scan = () => {
    const found = scanSecrets(recordings);
    setFindings(found);
    onMessage(secretScanText(found.length));
  };
  return (
    <div className="space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold" title={capTitle(recordings.length)}>
          Macro library{" "}
          <span className="text-zinc-400">
            {recordings.length} / {MACRO_LIBRARY_CAP}
          </span>
        </h3>
        {onOpenModal && (
          <button type="button" title="Open larger" aria-label="Open larger" onClick={onOpenModal}>
            <Maximize2 size={14} />
          </button>
        )}
        <button type="button" className={BUTTON} onClick={() => void exportLibrary(services).then(onMessage)}>
          Export
        </button>
        <button type="button" className={BUTTON} onClick={scan}>
          Scan secrets
        </button>
        <button type="button" className={BUTTON} onClick={() => fileInput.current?.click()}>
          Import
        </button>
        <input
          ref={fileInput}
          type="file"
          accept="application/json,.json"
          aria-label="Import macro file"
          className="hidden"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = "";
            if (file) void importLibrary(services, file).then(onMessage);
          }}
        />
      </div>
      {findings && findings.length > 0 && (
        <ul className="space-y-1 text-xs" aria-label="Secret scan findings">
          {findings.map((finding) => (
            <li key={`${finding.recordingId}:${finding.seq}`} className="flex gap-2">
              <span>
                {finding.name} · step {finding.seq}
              </span>
              <button
                type="button"
                className="text-teal-400 underline"
                onClick={() => onOpenTimeline(finding.recordingId)}
              >
                Open timeline
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
