// A subscription whose listener hears of a burst of changes once: the first change asks the
// scheduler for a turn, later ones before that turn are absorbed. An import changes the model and
// its progress several times per document; drawing the panel after each made it the import's
// bottleneck. Without a scheduler every change is passed on at once.

export type Subscribe = (listener: () => void) => () => void;
/** Runs the callback once, later (in the page: before the next paint). */
export type FrameScheduler = (run: () => void) => void;

export function coalescedSubscribe(subscribe: Subscribe, schedule: FrameScheduler | undefined): Subscribe {
  if (!schedule) return subscribe;
  return (listener) => {
    let pending = false;
    let live = true;
    const stop = subscribe(() => {
      if (pending) return;
      pending = true;
      schedule(() => {
        pending = false;
        if (live) listener();
      });
    });
    return () => {
      live = false;
      stop();
    };
  };
}

/** One turn for many subscriptions: what they hear in a burst reaches the view in one task, one draw. */
export function sharedTurn(schedule: FrameScheduler): FrameScheduler {
  let queued: (() => void)[] | null = null;
  return (run) => {
    if (queued) return void queued.push(run);
    queued = [run];
    schedule(() => {
      const runs = queued ?? [];
      queued = null;
      for (const each of runs)
        try {
          each();
        } catch {
          // one failing view update never holds back the others
        }
    });
  };
}
