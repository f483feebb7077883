// The page's heartbeat for the benchmarks: a 10 ms interval in the page whose largest gap between
// ticks says how long the page was kept from answering. Page code, as text for the driver.

/** Starts the heartbeat (window.__benchBeat); answers true. */
export const START_BEAT = `
  const beat = (window.__benchBeat = { started: performance.now(), last: performance.now(), gap: 0 });
  beat.timer = setInterval(() => {
    const now = performance.now();
    beat.gap = Math.max(beat.gap, now - beat.last);
    beat.last = now;
  }, 10);
  return true;`;

/** Stops the heartbeat: an expression of its largest gap so far, the one still open included. */
export const STOPPED_BEAT_GAP = `(clearInterval(window.__benchBeat.timer),
  Math.max(window.__benchBeat.gap, performance.now() - window.__benchBeat.last))`;
