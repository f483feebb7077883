import { useConfirm } from "../../ui/useConfirm";

/** A tab's explanation beside its clear-everything button, which asks first. */
export function IntroWithClear(props: { text: string; button: string; question: string; onClear: () => void }) {
  const [ask, confirmBar] = useConfirm();
  return (
    <>
      <div className="flex items-start gap-2">
        <p className="text-zinc-400">{props.text}</p>
        <button
          type="button"
          className="shrink-0 rounded border border-zinc-700 px-2"
          onClick={() => ask(props.question, props.onClear)}
        >
          {props.button}
        </button>
      </div>
      {confirmBar}
    </>
  );
}
