// Walking one candidate with Tailor: the agenda, what Live Mode says and asks, who is driving,
// the step controls, and the result once the macro and its plan are saved. Closing the dialog
// leaves a running walkthrough running; Walk it on the same card shows it again.

import { useService } from "../../ui/useService";
import { DRIVER_SUFFIX, FINISHING, STARTING, WALK_BUTTONS, WALK_DIALOG_TITLE } from "./walk/walkTexts";
import type { PanelWalkthrough } from "./walk/walkPort";
import { WalkAgenda } from "./walk/WalkAgenda";
import { WalkControls } from "./walk/WalkControls";
import { WalkLiveFeed } from "./walk/WalkLiveFeed";
import { WalkResult } from "./walk/WalkResult";
import { useWalkAct } from "./walk/useWalkAct";
import { useWalkStart } from "./walk/useWalkStart";

const BUTTON = "rounded border border-zinc-700 px-2 py-0.5 text-xs hover:bg-zinc-800";

export interface WalkthroughDialogProps {
  port: PanelWalkthrough;
  candidateId: string;
  onClose: () => void;
}

export function WalkthroughDialog({ port, candidateId, onClose }: WalkthroughDialogProps) {
  const { walk, question } = port;
  const current = useService(walk.subscribe, walk.getState);
  const asking = useService(question.subscribe, question.current);
  const start = useWalkStart(port, candidateId, onClose);
  const [actError, act] = useWalkAct();
  const state = current?.candidateId === candidateId && current.status !== "aborted" ? current : null;
  const error = start.error ?? actError ?? state?.lastError ?? null;
  const driver = state?.session?.driver ?? "idle";
  const finish = () => {
    act(() => walk.dismiss());
    onClose();
  };
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4">
      <section
        role="dialog"
        aria-label={WALK_DIALOG_TITLE}
        className="flex max-h-full w-full max-w-4xl flex-col gap-3 overflow-auto rounded border border-zinc-700 bg-zinc-950 p-4 text-xs text-zinc-200"
      >
        <header className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold text-zinc-100">{WALK_DIALOG_TITLE}</h2>
            {state && (
              <p className="text-zinc-400 [overflow-wrap:anywhere]" data-testid="walk-driver">
                {state.title}
                {DRIVER_SUFFIX[driver]}
              </p>
            )}
          </div>
          <button type="button" className={BUTTON} onClick={onClose}>
            {WALK_BUTTONS.close}
          </button>
        </header>
        {asking && (
          <div role="alertdialog" aria-label={asking} className="rounded border border-amber-700 bg-amber-950/40 p-2">
            <p className="text-amber-100">{asking}</p>
            <div className="mt-1 flex gap-1">
              <button type="button" className={BUTTON} onClick={() => question.answer(true)}>
                {WALK_BUTTONS.continue}
              </button>
              <button type="button" className={BUTTON} onClick={() => question.answer(false)}>
                {WALK_BUTTONS.cancel}
              </button>
            </div>
          </div>
        )}
        {error && (
          <p role="alert" className="rounded bg-red-950/50 px-2 py-1 text-red-200 [overflow-wrap:anywhere]">
            {error}
          </p>
        )}
        {!state && start.starting && !asking && <p className="text-zinc-500">{STARTING}</p>}
        {state?.status === "finished" && state.result ? (
          <WalkResult result={state.result} onDone={finish} />
        ) : (
          state && (
            <>
              <div className="grid min-h-0 gap-3 md:grid-cols-2">
                <WalkAgenda state={state} walk={walk} act={act} />
                {state.session && (
                  <WalkLiveFeed session={state.session} running={state.status === "running"} walk={walk} act={act} />
                )}
              </div>
              {state.status === "finishing" && <p className="text-zinc-400">{FINISHING}</p>}
              <WalkControls
                state={state}
                walk={walk}
                act={act}
                onAbort={() => {
                  act(() => walk.abort());
                  onClose();
                }}
              />
            </>
          )
        )}
      </section>
    </div>
  );
}
