// A stand-in for a value that a suite's hooks make and end: suites hold it from the start, and
// every read goes to the value of the moment, so a test uses it as it would the value itself.

/** Reads through to `current()`; outside the value's life a read throws `outside`. */
export function suiteStandIn<T extends object>(current: () => T | null, outside: string): T {
  return new Proxy({} as T, {
    get(_target, key) {
      const value = current();
      if (!value) throw new Error(outside);
      const member: unknown = Reflect.get(value, key);
      return typeof member === "function" ? member.bind(value) : member;
    },
  });
}
