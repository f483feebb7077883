// One input at a time on the desktop: what a gate reads and the input it judged go out as one unit,
// so no other road's click or key lands between them. Each unit waits for the one before it.

export class InputLock {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(unit: () => Promise<T>): Promise<T> {
    const result = this.tail.then(unit);
    this.tail = result.catch(() => undefined);
    return result;
  }
}
