import { describe, expect, it } from "vitest";
import type { ComputeSandbox } from "./webComputeRun";
import { warmSandboxes } from "./webComputeRunner";

describe("sandboxes loaded ahead of their runs", () => {
  it("hands out the spare made at the last take and makes the next one", () => {
    const made: number[] = [];
    const take = warmSandboxes(() => {
      made.push(made.length);
      return {
        ready: Promise.resolve(),
        run: async () => ({ kind: "pending" }),
        terminate: () => undefined,
        id: made.length - 1,
      } as ComputeSandbox & { id: number };
    });
    const first = take() as ComputeSandbox & { id: number };
    const second = take() as ComputeSandbox & { id: number };
    expect([first.id, second.id]).toEqual([0, 1]);
    // One spare waits: the first take made two, each later take makes one.
    expect(made).toEqual([0, 1, 2]);
  });
});
