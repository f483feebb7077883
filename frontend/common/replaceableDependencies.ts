// A service whose outside calls go through one dependency record that can be swapped as a whole
// (for tests and alternative hosts) and put back.

export class WithReplaceableDependencies<D> {
  protected deps: D;

  constructor(private readonly defaults: D) {
    this.deps = defaults;
  }

  setDependencies(deps: D): void {
    this.deps = deps;
  }

  resetDependencies(): void {
    this.deps = this.defaults;
  }
}
