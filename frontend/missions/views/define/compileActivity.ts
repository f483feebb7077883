// Whether a compile is under way, for the views that must wait for it: the plan dock's Start and
// Run again stay disabled meanwhile, since the compiled plan is loaded when the compile ends.

import { ListenerSet } from "../../../common/listenerSet";

export const COMPILE_UNDER_WAY = "A compile is under way.";

export class CompileActivity {
  private compiling = false;
  private readonly listeners = new ListenerSet<void>();

  set(compiling: boolean): void {
    if (compiling === this.compiling) return;
    this.compiling = compiling;
    this.listeners.notify();
  }

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  getSnapshot = (): boolean => this.compiling;
}
