import { X } from "lucide-react";
import { useEffect } from "react";
import { WELCOME_CARD } from "../onboardingSteps";

export function WelcomeCard({ onClose, onSettings }: { onClose: () => void; onSettings: () => void }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50">
      <div
        id="onboarding-welcome"
        role="dialog"
        aria-label={WELCOME_CARD.title}
        className="relative w-[440px] max-w-[92vw] rounded-xl border border-zinc-700 bg-zinc-900 p-6 shadow-2xl"
      >
        <button
          type="button"
          aria-label="Close"
          className="absolute right-3 top-3 rounded p-1 text-zinc-400 hover:bg-zinc-800"
          onClick={onClose}
        >
          <X size={16} />
        </button>
        <div className="text-[11px] uppercase tracking-wider text-teal-400">{WELCOME_CARD.eyebrow}</div>
        <h2 className="mt-1 text-lg font-semibold text-zinc-100">{WELCOME_CARD.title}</h2>
        {WELCOME_CARD.paragraphs.map((text) => (
          <p key={text} className="mt-3 text-sm leading-relaxed text-zinc-300">
            {text}
          </p>
        ))}
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            className="rounded border border-zinc-700 px-3 py-1.5 text-sm hover:bg-zinc-800"
            onClick={onSettings}
          >
            {WELCOME_CARD.settings}
          </button>
          <button
            type="button"
            className="rounded bg-teal-600 px-3 py-1.5 text-sm text-white hover:bg-teal-500"
            onClick={onClose}
          >
            {WELCOME_CARD.start}
          </button>
        </div>
      </div>
    </div>
  );
}
