// What a workspace runtime (a driver) offers the environment service, and the registry that finds
// the driver of a tier.

import type { Actor } from "../desktop/dispatchGate";
import type { EnvironmentRecord, EnvironmentTier, RuntimeProbe } from "./environmentRecord";

export type CapabilityValue = "supported" | "supported_page_content" | "unsupported" | "unprobed" | "denied";

export interface DriverCapabilities {
  driverId: string;
  tier: EnvironmentTier;
  profileIsolation: CapabilityValue;
  downloadRedirect: CapabilityValue;
  networkPolicy: CapabilityValue;
  resourceLimits: CapabilityValue;
  backgroundInput: CapabilityValue;
  programmaticCapture: CapabilityValue;
  shellExecution: CapabilityValue;
}

export interface DetectedBrowser {
  processName: string;
  displayName?: string;
  path?: string;
  [key: string]: unknown;
}

export interface HostProbe {
  available: boolean;
  reason?: string;
  capabilities: DriverCapabilities;
  browsers?: DetectedBrowser[];
  compute?: unknown;
  probedAt: number;
}

export interface WorkspaceSurface {
  surfaceId: string;
  environmentId: string;
  driverId: string;
  title: string;
  url?: string;
  cdpTargetId?: string;
  cdpPort?: number;
  nativeWindowId?: string;
  processId?: number;
}

export interface RuntimeSession {
  environmentId: string;
  driverId: string;
  startedAt: number;
  cdpPort?: number;
  processId?: number;
  surfaces: WorkspaceSurface[];
  probe?: RuntimeProbe;
}

export interface EnvironmentInspection {
  state: "ready" | "degraded" | "stopped" | "created";
  detail?: string;
  surfaces: WorkspaceSurface[];
  storageBytes?: number;
  browserAlive?: boolean;
}

export interface RecoveryResult {
  session: RuntimeSession;
  repairs: string[];
  kind: "rebound" | "page_created" | "relaunched";
}

export interface EnvironmentDriver {
  readonly id: string;
  readonly tier: EnvironmentTier;
  readonly supportedActions: ReadonlySet<string>;
  probeHost(): Promise<HostProbe>;
  create(record: EnvironmentRecord): Promise<unknown>;
  start(record: EnvironmentRecord): Promise<RuntimeSession>;
  stop(record: EnvironmentRecord): Promise<unknown>;
  inspect(record: EnvironmentRecord, options: { light: boolean }): Promise<EnvironmentInspection>;
  reset(record: EnvironmentRecord, options: { deleteFiles: boolean }): Promise<unknown>;
  delete(record: EnvironmentRecord): Promise<unknown>;
  /** One step on a page for `actor`; someone else's inputs are judged by its gate before each goes out. */
  execute(surface: WorkspaceSurface, action: string, params: Record<string, unknown>, actor: Actor): Promise<unknown>;
  recover?(record: EnvironmentRecord, reason: string): Promise<RecoveryResult>;
  listSurfaces?(record: EnvironmentRecord): Promise<WorkspaceSurface[]>;
  capture?(surface: WorkspaceSurface): Promise<unknown>;
  readPageText?(surface: WorkspaceSurface): Promise<unknown>;
  setWindowState?(record: EnvironmentRecord, state: string): Promise<boolean>;
}

/** The native-window driver serves foreground takeovers only; a tier never picks it. */
const NEVER_BY_TIER = "windows-native";
export const DRIVER_ORDER = ["cdp-browser", "windows-native", "web-compute"] as const;

export class EnvironmentDriverRegistry {
  private readonly drivers = new Map<string, EnvironmentDriver>();

  register(driver: EnvironmentDriver): void {
    this.drivers.set(driver.id, driver);
  }

  get(id: string): EnvironmentDriver | undefined {
    return this.drivers.get(id);
  }

  list(): EnvironmentDriver[] {
    return [...this.drivers.values()];
  }

  forTier(tier: string): EnvironmentDriver | undefined {
    return this.list().find((driver) => driver.tier === tier && driver.id !== NEVER_BY_TIER);
  }

  async listCapabilities(): Promise<DriverCapabilities[]> {
    const probes = await Promise.allSettled(this.list().map((driver) => driver.probeHost()));
    return probes.flatMap((probe) => (probe.status === "fulfilled" ? [probe.value.capabilities] : []));
  }
}

const registered = new WeakSet<EnvironmentDriverRegistry>();

/** Registers the given drivers once per registry, in the fixed order of their ids. */
export function registerEnvironmentDrivers(
  registry: EnvironmentDriverRegistry,
  drivers: readonly EnvironmentDriver[],
): void {
  if (registered.has(registry)) return;
  registered.add(registry);
  const rank = (driver: EnvironmentDriver) => {
    const index = (DRIVER_ORDER as readonly string[]).indexOf(driver.id);
    return index < 0 ? DRIVER_ORDER.length : index;
  };
  for (const driver of [...drivers].sort((a, b) => rank(a) - rank(b))) registry.register(driver);
}
