// The listeners of one service: subscribe answers the unsubscribe function, notify calls each
// listener once, and a listener that throws never stops the ones after it. A listener removed while
// a notification runs is not called after its removal; one added joins from the next notification.

export type Listener<T> = (value: T) => void;

export class ListenerSet<T = void> {
  private readonly listeners = new Set<Listener<T>>();

  /** Where a throwing listener's error goes; dropped unless the owner wants it. */
  constructor(private readonly onError: (error: unknown) => void = () => undefined) {}

  get size(): number {
    return this.listeners.size;
  }

  subscribe = (listener: Listener<T>): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Subscribes, then calls the listener at once with the current value. */
  subscribeWithCurrent = (listener: Listener<T>, current: T): (() => void) => {
    const unsubscribe = this.subscribe(listener);
    this.call(listener, current);
    return unsubscribe;
  };

  notify(value: T): void {
    for (const listener of [...this.listeners]) if (this.listeners.has(listener)) this.call(listener, value);
  }

  clear(): void {
    this.listeners.clear();
  }

  private call(listener: Listener<T>, value: T): void {
    try {
      listener(value);
    } catch (error) {
      this.onError(error);
    }
  }
}
