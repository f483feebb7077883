// Native drops and who takes them: every registered handler gets each drop; a drop that arrives
// while none is registered is kept, in order, for the next handler, and the unclaimed-drop
// listeners are told (the composition opens Tailor so its panel can take it).

import { ListenerSet } from "../../common/listenerSet";

export type DropPathsHandler = (paths: string[]) => void;

export class DropRelay {
  private readonly handlers = new ListenerSet<string[]>();
  private readonly unclaimed = new ListenerSet<string[]>();
  private kept: string[][] = [];

  deliver = (paths: string[]): void => {
    if (this.handlers.size === 0) {
      this.kept.push([...paths]);
      this.unclaimed.notify([...paths]);
      return;
    }
    this.handlers.notify(paths);
  };

  register(handler: DropPathsHandler): () => void {
    const unsubscribe = this.handlers.subscribe(handler);
    const waiting = this.kept;
    this.kept = [];
    for (const paths of waiting) {
      try {
        handler(paths);
      } catch {
        // a failing handler loses only its own drop
      }
    }
    return unsubscribe;
  }

  onUnclaimedDrop = (listener: (paths: string[]) => void): (() => void) => this.unclaimed.subscribe(listener);

  /** Drops still waiting for a handler. */
  pending(): readonly string[][] {
    return this.kept;
  }
}
