// The page's turn for the panel's drawing: just before the next paint, and within 100 ms even
// where the page is not painting (a hidden window), so what it shows is never left behind.

const LATEST_MS = 100;

export function beforeNextPaint(run: () => void): void {
  const painted = typeof requestAnimationFrame === "function";
  let frame = 0;
  const timer = setTimeout(() => {
    if (painted) cancelAnimationFrame(frame);
    run();
  }, LATEST_MS);
  if (painted)
    frame = requestAnimationFrame(() => {
      clearTimeout(timer);
      run();
    });
}
