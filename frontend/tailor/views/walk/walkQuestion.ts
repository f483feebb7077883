// A yes-or-no question asked in the page rather than in a browser box: the walkthrough asks it
// before a local-only candidate's steps go to a cloud model, and the walkthrough dialog shows it.
// One question at a time; a newer question answers the older one with no.

import { ListenerSet } from "../../../common/listenerSet";

export interface QuestionView {
  subscribe(listener: () => void): () => void;
  /** The question waiting for an answer, or null. */
  current(): string | null;
  answer(yes: boolean): void;
}

export class PendingQuestion implements QuestionView {
  private pending: { text: string; resolve: (yes: boolean) => void } | null = null;
  private readonly listeners = new ListenerSet();

  subscribe = (listener: () => void): (() => void) => this.listeners.subscribe(listener);

  current = (): string | null => this.pending?.text ?? null;

  ask = (question: string): Promise<boolean> =>
    new Promise<boolean>((resolve) => {
      this.settle(false);
      this.pending = { text: question, resolve };
      this.listeners.notify();
    });

  answer = (yes: boolean): void => {
    if (!this.pending) return;
    this.settle(yes === true);
    this.listeners.notify();
  };

  private settle(yes: boolean): void {
    const pending = this.pending;
    this.pending = null;
    pending?.resolve(yes);
  }
}
