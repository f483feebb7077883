import { describe, expect, it } from "vitest";
import { ListenerSet } from "./listenerSet";

type Case = {
  name: string;
  run: (set: ListenerSet<number>, calls: string[], errors: unknown[]) => void;
  calls: string[];
  errors?: number;
};

const cases: Case[] = [
  {
    name: "subscribe is told of each change, not of the current value, until it unsubscribes",
    run: (set, calls) => {
      const off = set.subscribe((value) => calls.push(`a${value}`));
      set.notify(1);
      off();
      set.notify(2);
    },
    calls: ["a1"],
  },
  {
    name: "subscribeWithCurrent is called at once with the current value, then on each change",
    run: (set, calls) => {
      set.subscribeWithCurrent((value) => calls.push(`a${value}`), 0);
      set.notify(1);
    },
    calls: ["a0", "a1"],
  },
  {
    name: "a throwing listener never stops the others, and its error goes to the owner",
    run: (set, calls) => {
      set.subscribe(() => {
        throw new Error("boom");
      });
      set.subscribe((value) => calls.push(`b${value}`));
      set.notify(1);
      set.subscribeWithCurrent(() => {
        throw new Error("at once");
      }, 2);
      set.notify(3);
    },
    calls: ["b1", "b3"],
    errors: 4,
  },
  {
    name: "a listener that unsubscribes itself or a later one during notify is safe",
    run: (set, calls) => {
      let offB = () => undefined as void;
      const offA = set.subscribe((value) => {
        calls.push(`a${value}`);
        offA();
        offB();
      });
      offB = set.subscribe((value) => calls.push(`b${value}`));
      set.subscribe((value) => calls.push(`c${value}`));
      set.notify(1);
      set.notify(2);
    },
    calls: ["a1", "c1", "c2"],
  },
  {
    name: "a listener added during notify joins from the next notification",
    run: (set, calls) => {
      set.subscribe((value) => {
        calls.push(`a${value}`);
        if (value === 1) set.subscribe((later) => calls.push(`new${later}`));
      });
      set.notify(1);
      set.notify(2);
    },
    calls: ["a1", "a2", "new2"],
  },
];

describe("ListenerSet", () => {
  it.each(cases)("$name", ({ run, calls, errors = 0 }) => {
    const seen: string[] = [];
    const failures: unknown[] = [];
    const set = new ListenerSet<number>((error) => failures.push(error));
    run(set, seen, failures);
    expect(seen).toEqual(calls);
    expect(failures).toHaveLength(errors);
  });

  it("subscribe is an arrow property, so it can be passed unbound", () => {
    const set = new ListenerSet();
    const { subscribe } = set;
    let count = 0;
    subscribe(() => (count += 1));
    set.notify();
    expect(count).toBe(1);
  });
});
