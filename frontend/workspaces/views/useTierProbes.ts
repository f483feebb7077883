// The panel's probes: the browser tier (its driver by tier, else the browser driver), which gates
// creating and lists the detected browsers, and the compute tier for the creation form's line.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../common/errorText";
import type { DetectedBrowser, EnvironmentDriver } from "../environmentDrivers";
import type { WorkspacePanelServices } from "./workspacePanelServices";

export type TierProbe =
  | { status: "probing" }
  | { status: "available"; browsers: DetectedBrowser[] }
  | { status: "unavailable"; reason: string };

const BROWSER_DRIVER_ID = "cdp-browser";

async function probeDriver(driver: EnvironmentDriver | undefined, missing: string, fallback: string) {
  if (!driver) return { status: "unavailable", reason: missing } as const;
  try {
    const probe = await driver.probeHost();
    if (!probe.available) return { status: "unavailable", reason: probe.reason || fallback } as const;
    return { status: "available", browsers: probe.browsers ?? [] } as const;
  } catch (failure) {
    return { status: "unavailable", reason: errorText(failure) } as const;
  }
}

export function useTierProbes({ drivers }: Pick<WorkspacePanelServices, "drivers">) {
  const [browser, setBrowser] = useState<TierProbe>({ status: "probing" });
  const [compute, setCompute] = useState<TierProbe>({ status: "probing" });
  const mounted = useRef(true);

  const checkBrowser = useCallback(async () => {
    const driver = drivers.forTier("browser") ?? drivers.get(BROWSER_DRIVER_ID);
    const answer = await probeDriver(driver, "no browser driver is registered.", "runtime unavailable");
    if (mounted.current) setBrowser(answer);
  }, [drivers]);

  useEffect(() => {
    mounted.current = true;
    void checkBrowser();
    void probeDriver(drivers.forTier("compute"), "", "").then((answer) => mounted.current && setCompute(answer));
    return () => void (mounted.current = false);
  }, [drivers, checkBrowser]);

  return { browser, compute, checkBrowser };
}
