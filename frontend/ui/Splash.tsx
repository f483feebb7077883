import { type KeyboardEvent, useCallback, useEffect, useRef, useState } from "react";
import { INITIAL_READOUT, SplashScene, type SplashReadout } from "./splashScene";

export const SPLASH_DURATION_MS = 8500;
export const BOOT_LINE_INTERVAL_MS = 800;
export const BOOT_LINES_SHOWN = 4;
export const BOOT_LINES = [
  "Mounting desktop session bridge...",
  "Loading settings and provider routes...",
  "Attaching window observers...",
  "Warming the plan compiler...",
  "Indexing skills and schedules...",
  "Syncing workspace state...",
  "Handing control to mission deck...",
] as const;

export interface SplashProps {
  onComplete: () => void;
}

export function Splash({ onComplete }: SplashProps) {
  const done = useRef(false);
  const completeRef = useRef(onComplete);
  completeRef.current = onComplete;
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const [bootLines, setBootLines] = useState<string[]>([]);
  const [readout, setReadout] = useState<SplashReadout>(INITIAL_READOUT);

  const finish = useCallback(() => {
    if (done.current) return;
    done.current = true;
    completeRef.current();
  }, []);

  useEffect(() => {
    rootRef.current?.focus();
    const end = setTimeout(finish, SPLASH_DURATION_MS);
    let shown = 0;
    const boot = setInterval(() => {
      const line = BOOT_LINES[shown];
      shown += 1;
      setBootLines((lines) => [...lines, `> ${line}`].slice(-BOOT_LINES_SHOWN));
      if (shown >= BOOT_LINES.length) clearInterval(boot);
    }, BOOT_LINE_INTERVAL_MS);
    return () => {
      clearTimeout(end);
      clearInterval(boot);
    };
  }, [finish]);

  useEffect(() => {
    const canvas = canvasRef.current;
    let context: CanvasRenderingContext2D | null = null;
    try {
      // A CPU canvas: a GPU one keeps its caches in the web process long after the splash has gone.
      context = canvas?.getContext("2d", { willReadFrequently: true }) ?? null;
    } catch {
      context = null;
    }
    if (!canvas || !context || typeof requestAnimationFrame === "undefined") return;
    const ctx = context;
    const size = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
    };
    size();
    const scene = new SplashScene(canvas.width, canvas.height, setReadout);
    const onResize = () => {
      size();
      scene.resize(canvas.width, canvas.height);
    };
    window.addEventListener("resize", onResize);
    let frame = 0;
    const loop = (now: number) => {
      scene.step(ctx, now);
      frame = requestAnimationFrame(loop);
    };
    frame = requestAnimationFrame(loop);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("resize", onResize);
      // The backing store goes now, not whenever the element is collected.
      canvas.width = 0;
      canvas.height = 0;
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape" || event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      finish();
    }
  };

  return (
    <div
      ref={rootRef}
      role="button"
      tabIndex={0}
      aria-label="Loading screen — press any key or click to skip"
      className="splash-root fixed inset-0 z-[100] cursor-pointer select-none overflow-hidden bg-[#070709] font-mono text-[#E2E8F0] outline-none"
      onClick={finish}
      onKeyDown={onKeyDown}
    >
      <canvas ref={canvasRef} className="absolute inset-0 h-full w-full" />
      <div className="splash-scanlines pointer-events-none absolute inset-0" />
      <div className="absolute left-6 top-5 flex items-center gap-2 text-xs tracking-widest">
        <span className="splash-pulse h-2 w-2 rounded-full bg-[#14b8a6]" />
        Corvanthe Halyx // v3.1.4
      </div>
      <div className="absolute right-6 top-16 flex w-80 flex-col items-end gap-1 text-[11px] text-zinc-400">
        {bootLines.map((line, index) => (
          <div key={`${index}-${line}`} className="splash-boot-line">
            {line}
          </div>
        ))}
      </div>
      <button
        type="button"
        className="splash-skip absolute right-6 top-5 rounded-full border border-zinc-600 px-3 py-1 text-xs"
      >
        Skip intro →
      </button>
      <dl className="absolute left-[calc(50%+48px)] top-1/2 grid -translate-y-1/2 grid-cols-[auto_auto] gap-x-3 gap-y-1 text-[11px]">
        <dt className="text-zinc-500">PROCESS:</dt>
        <dd>MARKOVIAN_ENGINE</dd>
        <dt className="text-zinc-500">STATE:</dt>
        <dd style={{ color: readout.stateColor }}>{readout.state}</dd>
        <dt className="text-zinc-500">TOKENS:</dt>
        <dd className="text-[#14b8a6]">{readout.tokens}</dd>
        <dt className="text-zinc-500">ORAE:</dt>
        <dd className="text-[#f97316]">{readout.word}</dd>
      </dl>
      <div className="absolute bottom-6 left-6 text-[11px]">
        <div className="text-zinc-500">SYSTEM.BOOT_SEQUENCE</div>
        <div style={{ color: readout.statusColor }}>{readout.status}</div>
      </div>
      <div className="absolute bottom-6 right-6 text-[11px]">
        <div className="text-zinc-500">MEMORY BINDING</div>
        <div className="mt-1 h-px w-[200px] bg-zinc-800">
          <div className="h-px bg-[#14b8a6]" style={{ width: `${readout.memory}%` }} />
        </div>
      </div>
    </div>
  );
}
