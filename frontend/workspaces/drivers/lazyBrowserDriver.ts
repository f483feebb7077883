// The browser driver as the registry holds it from start: its id, tier and actions at once, the
// driver itself (launching, DevTools, page actions) built on the first call of any of its methods,
// which every call meanwhile waits for. The page parses none of it while no workspace is used.

import type { LazyArea } from "../../common/lazyArea";
import type { Actor } from "../../desktop/dispatchGate";
import type { EnvironmentDriver, WorkspaceSurface } from "../environmentDrivers";
import type { EnvironmentRecord } from "../environmentRecord";
import { BROWSER_DRIVER_ID, BROWSER_SUPPORTED_ACTIONS } from "./browserDriverIdentity";
import type { BrowserEnvironmentDriver } from "./browserEnvironmentDriver";

type Driver = BrowserEnvironmentDriver;

/** The driver's public methods: a new one fails to compile here until it is forwarded. */
export type BrowserDriverMethod = {
  [K in keyof Driver]: Driver[K] extends (...args: never[]) => unknown ? K : never;
}[keyof Driver];

export class LazyBrowserDriver implements EnvironmentDriver, Pick<Driver, BrowserDriverMethod> {
  readonly id = BROWSER_DRIVER_ID;
  readonly tier = "browser" as const;
  readonly supportedActions = BROWSER_SUPPORTED_ACTIONS;

  constructor(private readonly driver: LazyArea<Driver>) {}

  private async call<R>(use: (driver: Driver) => Promise<R>): Promise<R> {
    return use(await this.driver.load());
  }

  detectBrowsers = () => this.call((d) => d.detectBrowsers());
  probeHost = () => this.call((d) => d.probeHost());
  create = (record: EnvironmentRecord) => this.call((d) => d.create(record));
  writeMeta = (id: string) => this.call((d) => d.writeMeta(id));
  start = (record: EnvironmentRecord) => this.call((d) => d.start(record));
  stop = (record: EnvironmentRecord) => this.call((d) => d.stop(record));
  inspect = (record: EnvironmentRecord, options: { light: boolean }) => this.call((d) => d.inspect(record, options));
  listSurfaces = (record: EnvironmentRecord) => this.call((d) => d.listSurfaces(record));
  recover = (record: EnvironmentRecord, reason: string) => this.call((d) => d.recover(record, reason));
  reset = (record: EnvironmentRecord, options: { deleteFiles: boolean }) => this.call((d) => d.reset(record, options));
  delete = (record: EnvironmentRecord) => this.call((d) => d.delete(record));
  setWindowState = (record: EnvironmentRecord, state: string) => this.call((d) => d.setWindowState(record, state));
  capture = (surface: WorkspaceSurface) => this.call((d) => d.capture(surface));
  readPageText = (surface: WorkspaceSurface) => this.call((d) => d.readPageText(surface));
  execute = (surface: WorkspaceSurface, action: string, params: Record<string, unknown>, actor: Actor) =>
    this.call((d) => d.execute(surface, action, params, actor));
}
