// An object one component makes for itself and must release by hand (a three geometry holds GPU
// buffers until disposed; the renderer frees only what it made itself): disposed when it is remade
// for new inputs and when the component goes.

import { type DependencyList, useEffect, useMemo } from "react";

export function useDisposable<T extends { dispose(): void }>(make: () => T, deps: DependencyList): T {
  const made = useMemo(make, deps);
  useEffect(() => () => made.dispose(), [made]);
  return made;
}
