// Real timers a test left armed (tests only). A deadline or a poll that outlives its test fires
// later inside another test, or after the run, where what it calls may no longer exist; on a busy
// machine that turned into unhandled errors of a run whose tests all passed. The set-up wraps the
// real timer functions once; after each test, every timer that test armed and neither fired nor
// cleared fails it, and is cleared so it cannot fire anywhere else.

interface TimerHost {
  setTimeout: typeof globalThis.setTimeout;
  setInterval: typeof globalThis.setInterval;
  clearTimeout: typeof globalThis.clearTimeout;
  clearInterval: typeof globalThis.clearInterval;
}

interface Armed {
  kind: "setTimeout" | "setInterval";
  ms: number;
  /** Where it was armed: the first frame of the project's own code that is not a timer wrapper. */
  site: string;
}

/** Frames that only pass a timer on: the site named is the code that asked for it. */
const PASSING_ON = ["testing/armedTimers", "<anonymous>", "node_modules", "common/clock.ts", "node:internal"];

function armingSite(): string {
  const frames = (new Error().stack ?? "").split("\n").slice(1);
  const own = frames.find((frame) => !PASSING_ON.some((part) => frame.includes(part)));
  return (own ?? frames[1] ?? "").trim().replace(/^at\s+/, "");
}

/** Wraps `host`'s timer functions; `leftArmed()` answers and clears what was armed since `mark()`. */
export function trackArmedTimers(host: TimerHost) {
  const real = {
    setTimeout: host.setTimeout,
    setInterval: host.setInterval,
    clearTimeout: host.clearTimeout,
    clearInterval: host.clearInterval,
  };
  let generation = 0;
  const armed = new Map<unknown, Armed & { generation: number }>();
  const key = (handle: unknown) =>
    typeof handle === "object" && handle !== null && Symbol.toPrimitive in handle ? Number(handle) : handle;

  const arm = (kind: Armed["kind"]) =>
    function (this: unknown, callback: unknown, ms?: number, ...rest: unknown[]) {
      if (typeof callback !== "function") return Reflect.apply(real[kind], this, [callback, ms, ...rest]);
      let handle: unknown;
      const run = (...args: unknown[]) => {
        if (kind === "setTimeout") armed.delete(key(handle));
        return (callback as (...a: unknown[]) => unknown)(...args);
      };
      handle = Reflect.apply(real[kind], this, [run, ms, ...rest]);
      armed.set(key(handle), { kind, ms: Number(ms ?? 0), site: armingSite(), generation });
      return handle;
    };
  const disarm = (kind: "clearTimeout" | "clearInterval") =>
    function (this: unknown, handle: unknown) {
      armed.delete(key(handle));
      return Reflect.apply(real[kind], this, [handle]);
    };

  host.setTimeout = arm("setTimeout") as typeof host.setTimeout;
  host.setInterval = arm("setInterval") as typeof host.setInterval;
  host.clearTimeout = disarm("clearTimeout") as typeof host.clearTimeout;
  host.clearInterval = disarm("clearInterval") as typeof host.clearInterval;

  return {
    /** From here on, newly armed timers belong to the test that starts now. */
    mark() {
      generation += 1;
    },
    /** The timers armed since the last mark and still armed, each cleared as it is answered. */
    leftArmed(): Armed[] {
      const left: Armed[] = [];
      for (const [handle, timer] of [...armed]) {
        if (timer.generation !== generation) continue;
        armed.delete(handle);
        real[timer.kind === "setTimeout" ? "clearTimeout" : "clearInterval"](handle as never);
        left.push({ kind: timer.kind, ms: timer.ms, site: timer.site });
      }
      return left;
    },
  };
}

export function armedTimersMessage(left: readonly Armed[]): string {
  const lines = left.map((timer) => `  ${timer.kind} ${timer.ms} ms, armed at ${timer.site}`);
  return `This test left ${left.length} real timer(s) armed; stop them in its teardown or use fake timers:\n${lines.join("\n")}`;
}
