// An area of the page that is built on its first use rather than at start: the first call starts
// the build, every call while it runs waits for that same build, and once built the area stays.
// A build that fails is forgotten, so the next call (a region's Reload) builds again; the area is
// never built twice over and never handed out half built.

export interface LazyArea<T> {
  /** The built area: built by the first call, shared by every call after it. */
  load(): Promise<T>;
  /** The area once built, else null: a view that finds it renders at once. */
  current(): T | null;
}

export function lazyArea<T>(build: () => Promise<T>): LazyArea<T> {
  let built: { value: T } | null = null;
  let building: Promise<T> | null = null;
  // The one promise of the build in flight or done, so every caller (and React's use) sees the same one.
  const load = (): Promise<T> =>
    (building ??= Promise.resolve()
      .then(build)
      .then(
        (value) => {
          built = { value };
          return value;
        },
        (error: unknown) => {
          building = null;
          throw error;
        },
      ));
  return { load, current: () => built?.value ?? null };
}

/** An area that is already built (what tests and pages without the lazy chunk hand a view). */
export function builtArea<T>(value: T): LazyArea<T> {
  const loaded = Promise.resolve(value);
  return { load: () => loaded, current: () => value };
}
