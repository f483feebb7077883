// The one door to the native shell. Only this module touches the shell's internals object,
// which the host injects into our own pages before any script runs.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;
export type EventHandler<T = unknown> = (event: { event: string; payload: T }) => void;

export interface ShellInternals {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __HALYX_INTERNALS__?: ShellInternals;
    __HALYX_SHELL__?: boolean;
  }
}

function internals(): ShellInternals | undefined {
  return typeof window === "undefined" ? undefined : window.__HALYX_INTERNALS__;
}

export function isDesktopShellRuntime(): boolean {
  if (typeof window === "undefined") return false;
  if (window.__HALYX_INTERNALS__) return true;
  return window.__HALYX_SHELL__ === true;
}

export function isDesktopShellWindows(): boolean {
  if (typeof navigator === "undefined") return false;
  if (/windows/i.test(navigator.userAgent ?? "")) return true;
  return (navigator.platform ?? "").startsWith("Win");
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const door = internals();
  if (!door) throw new Error("This needs the Corvanthe Halyx desktop app.");
  return (await door.invoke(cmd, args)) as T;
}

export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<() => void> {
  const door = internals();
  if (!door) return () => {};
  const id = door.listen(event, handler as EventHandler);
  return () => door.unlisten(event, id);
}
