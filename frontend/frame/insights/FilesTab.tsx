import { useState } from "react";
import { useService } from "../../ui/useService";
import { characterSize, insightsAge } from "../../missions/records/insights";
import type { InsightsServices } from "./insightsServices";
import { IntroWithClear } from "./IntroWithClear";

const PREVIEW_CHARS = 2000;

/** The artifact index: files missions wrote, with open, reveal and a text preview. */
export function FilesTab({ services }: { services: InsightsServices }) {
  const { artifacts } = services;
  const list = useService(artifacts.subscribe, () => artifacts.getAllArtifacts());
  const [opened, setOpened] = useState<number | null>(null);
  const now = services.now();
  return (
    <div className="flex flex-col gap-2 text-xs">
      <IntroWithClear
        text="Files your missions produced — scraped pages, harvested code, composed reports. Written to your app-data folder; Open uses the OS default app."
        button="Clear list"
        question="Clear the artifact list? Files already written to disk are kept."
        onClear={() => artifacts.clearIndex()}
      />
      {list.length === 0 ? (
        <p className="text-zinc-500">
          Missions that capture substantial content, or end with a save_artifact step, write their files here.
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {list.map((artifact, index) => (
            <li
              key={`${artifact.workflowId}/${artifact.name}/${index}`}
              className="rounded border border-zinc-800 px-2 py-1"
            >
              {/* The name has a line of its own: beside the details and actions a narrow sidebar left it a few letters. */}
              <button
                type="button"
                className="block w-full break-all text-left text-zinc-100"
                onClick={() => setOpened(opened === index ? null : index)}
              >
                {artifact.name}
              </button>
              <div className="flex flex-wrap items-center gap-x-2">
                <span className="text-zinc-500">
                  {artifact.mimeType} · {characterSize(artifact.sizeChars)} · {insightsAge(artifact.timestamp, now)}
                  {!artifact.filePath && " · in-app only"}
                </span>
                {artifact.filePath && (
                  <span className="ml-auto flex gap-2">
                    <button type="button" onClick={() => void artifacts.openArtifact(artifact.filePath!)}>
                      Open with the default app
                    </button>
                    <button type="button" onClick={() => void artifacts.revealArtifact(artifact.filePath!)}>
                      Show in folder
                    </button>
                  </span>
                )}
              </div>
              {opened === index && (
                <pre className="mt-1 max-h-64 overflow-auto whitespace-pre-wrap text-zinc-300">
                  {artifact.content.slice(0, PREVIEW_CHARS)}
                </pre>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
