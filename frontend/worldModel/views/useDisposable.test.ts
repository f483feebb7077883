// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useDisposable } from "./useDisposable";

describe("an object a component makes and releases", () => {
  it("is kept while its inputs stay, disposed when remade and when the component goes", () => {
    const made: { input: number; disposed: number }[] = [];
    const make = (input: number) => {
      const object = { input, disposed: 0, dispose: () => void object.disposed++ };
      made.push(object);
      return object;
    };
    const view = renderHook(({ input }) => useDisposable(() => make(input), [input]), { initialProps: { input: 1 } });
    view.rerender({ input: 1 });
    expect(made.map((object) => [object.input, object.disposed])).toEqual([[1, 0]]);
    view.rerender({ input: 2 });
    expect(made.map((object) => [object.input, object.disposed])).toEqual([
      [1, 1],
      [2, 0],
    ]);
    view.unmount();
    expect(made.map((object) => object.disposed)).toEqual([1, 1]);
  });
});
