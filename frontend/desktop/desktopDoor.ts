// The native door and shell plugin, as the desktop service and its parts use them.

export interface DesktopDoor {
  isShell(): boolean;
  isWindows(): boolean;
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  execute(args: string[]): Promise<{ code: number | null; stdout: string; stderr: string }>;
  openUrl(url: string): Promise<void>;
}
