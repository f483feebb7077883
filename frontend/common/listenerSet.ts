// Listeners without arguments: subscribe answers the unsubscribe function, and a listener that
// throws never stops the ones after it.

export class ListenerSet {
  private readonly listeners = new Set<() => void>();

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  notify(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // A failing listener never stops the others.
      }
    }
  }
}
