import { useEffect, useState } from "react";
import { invoke, isDesktopShellRuntime } from "./native";

// A minimal screen that proves the road page → native → page: it asks the shell for the
// window title and shows the answer.
export function ShellProbe() {
  const [answer, setAnswer] = useState<string>("…");
  useEffect(() => {
    if (!isDesktopShellRuntime()) {
      setAnswer("Not running inside the desktop shell.");
      return;
    }
    invoke<string>("plugin:window|title")
      .then((title) => setAnswer(`Native answer: ${title}`))
      .catch((error: unknown) => setAnswer(`Native error: ${String(error)}`));
  }, []);
  return (
    <main className="flex h-full flex-col items-center justify-center gap-4">
      <h1 className="text-2xl font-semibold">Corvanthe Halyx</h1>
      <p id="shell-probe-answer" className="text-zinc-400">
        {answer}
      </p>
    </main>
  );
}
