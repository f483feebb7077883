// jsdom has no 2D canvas and no media playback; called anyway, it prints "Not implemented" and
// answers as if nothing happened. Under jsdom the page runs as in a browser without them: no 2D
// context, and playback refused. A test that needs either stands it in itself.

if (typeof HTMLCanvasElement !== "undefined") {
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}

if (typeof HTMLMediaElement !== "undefined") {
  HTMLMediaElement.prototype.play = () =>
    Promise.reject(new DOMException("Media playback is not available here.", "NotSupportedError"));
  HTMLMediaElement.prototype.pause = () => {};
}

// Regions load as chunks of their own, which a busy machine takes seconds to transform on first use;
// a wait for what they show only has to stop a hung test, as the test timeout does.
if (typeof document !== "undefined") {
  const { configure } = await import("@testing-library/react");
  configure({ asyncUtilTimeout: 10_000 });
}

// jsdom queues the events a page gets "asynchronously, as in the browser" (the selection change of
// every focus, a field's select event) on zero-delay timers. A test's teardown delivers those it
// queued, as the next task would, so none fires inside the test after it.
if (typeof document !== "undefined") {
  const { afterEach } = await import("vitest");
  // The timers as the run starts: a test that left fake ones on still ends.
  const nextTask = globalThis.setTimeout;
  afterEach(() => new Promise<void>((resolve) => nextTask(resolve, 0)));
}

export {};
