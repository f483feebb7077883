// A region the first screen does not show arrives as a chunk of its own the first time it is shown;
// a spinner named for the region stands in while the chunk loads. Once loaded (or preloaded), the
// region renders at once wherever it is shown again. Closing the region unmounts it, so nothing of
// it stays mounted; the chunk itself stays cached by the page, as every module does. A chunk that
// fails to load, or a region that fails to render, stops only itself; its Reload loads it again.

import { type ComponentType, Suspense, useEffect, useState } from "react";
import { type LazyArea, lazyArea } from "../common/lazyArea";
import { RegionBoundary } from "./RegionBoundary";

export function RegionSpinner({ label }: { label: string }) {
  return (
    <div role="progressbar" aria-label={label} className="flex h-full items-center justify-center">
      <span className="h-6 w-6 animate-spin rounded-full border-2 border-zinc-600 border-t-teal-400" />
    </div>
  );
}

export interface LazyRegion<P extends object> {
  (props: P): React.JSX.Element;
  /** Loads the region's chunk without showing it. */
  preload(): Promise<void>;
}

/** The component `load` answers, loaded at its first render with `label`'s spinner meanwhile. */
export function lazyRegion<P extends object>(label: string, load: () => Promise<ComponentType<P>>): LazyRegion<P> {
  // A failed load (a chunk the page could not fetch) is tried again the next time it is shown.
  const chunk = lazyArea(load);

  // The chunk arrives as a state change, not as a suspended render: React holds back a suspended
  // region's content for a while after its spinner showed, which a chunk served from memory never needs.
  function LazyRegionView(props: P) {
    // Fixed for the life of this view once set, so the region is never mounted twice over one load.
    const [Region, setRegion] = useState<ComponentType<P> | null>(() => chunk.current());
    const [failure, setFailure] = useState<{ error: unknown } | null>(null);
    useEffect(() => {
      if (Region) return;
      let shown = true;
      chunk.load().then(
        (component) => shown && setRegion(() => component),
        (error: unknown) => shown && setFailure({ error }),
      );
      return () => void (shown = false);
    }, [Region]);
    // To the region's boundary, whose Reload mounts this view afresh and so loads again.
    if (failure) throw failure.error;
    if (!Region) return <RegionSpinner label={label} />;
    return (
      <Suspense fallback={<RegionSpinner label={label} />}>
        <Region {...props} />
      </Suspense>
    );
  }
  function LazyRegionBoundary(props: P) {
    return (
      <RegionBoundary region={label}>
        <LazyRegionView {...props} />
      </RegionBoundary>
    );
  }
  LazyRegionBoundary.preload = async () => void (await chunk.load());
  return LazyRegionBoundary;
}

/** A lazy region whose view works on an area built on its first use (its `services`). */
export interface LazyAreaRegion<P extends { services: unknown }> {
  (props: Omit<P, "services"> & { services: LazyArea<P["services"]> }): React.JSX.Element;
  /** Loads the view's chunk and builds the area, without showing them. */
  preload(services: LazyArea<P["services"]>): Promise<void>;
}

/**
 * A region that loads its view's chunk and builds the area the view works on, both at its first
 * showing and side by side, under one spinner. A failure of either stops the region; its Reload
 * loads the chunk and builds the area again. One region per area, so an area's view loads once.
 */
export function lazyAreaRegion<P extends { services: unknown }>(
  label: string,
  loadView: () => Promise<ComponentType<P>>,
): LazyAreaRegion<P> {
  type Rest = Omit<P, "services">;
  type Area = LazyArea<P["services"]>;
  const regions = new WeakMap<Area, LazyRegion<Rest>>();
  const regionOf = (services: Area): LazyRegion<Rest> => {
    let region = regions.get(services);
    if (!region) {
      region = lazyRegion<Rest>(label, async () => {
        const [View, built] = await Promise.all([loadView(), services.load()]);
        return function AreaView(props: Rest) {
          return <View {...({ ...props, services: built } as P)} />;
        };
      });
      regions.set(services, region);
    }
    return region;
  };
  function LazyAreaView({ services, ...props }: Rest & { services: Area }) {
    const Region = regionOf(services);
    return <Region {...(props as unknown as Rest)} />;
  }
  LazyAreaView.preload = (services: Area) => regionOf(services).preload();
  return LazyAreaView;
}
