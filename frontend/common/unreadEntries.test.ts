import { describe, expect, it } from "vitest";
import { STORED_DEPTH_MAX } from "./readByType";
import { readRecords, splitStoredList, withUnread } from "./unreadEntries";

const readText = (stored: unknown) => (typeof stored === "string" ? stored : null);

describe("entries a reader leaves out", () => {
  it.each([
    ["an unchanged list comes back as stored", ["a", 1, "b", null], (read: string[]) => read, ["a", 1, "b", null]],
    ["they keep their places as records come", [1, "a", 2], (read: string[]) => ["new", ...read], [1, "new", 2, "a"]],
    ["a list grown shorter keeps them at its end", ["a", "b", 1, 2], () => [], [1, 2]],
    ["a record deleted between them leaves them in order", [1, "a", 2, "b"], () => ["b"], [1, "b", 2]],
  ])("%s", (_name, stored, change, written) => {
    const split = splitStoredList(stored, readText);
    expect(withUnread(change(readRecords(split)), split.unread)).toEqual(written);
  });

  it("keeps an entry whose reader throws, but none the page could not copy", () => {
    let deep: unknown = "leaf";
    for (let i = 0; i <= STORED_DEPTH_MAX; i++) deep = [deep];
    const split = splitStoredList([{ boom: true }, deep, "a"], (stored) => {
      if (typeof stored === "object" && stored !== null && "boom" in stored) throw new Error("too deep to copy");
      return readText(stored);
    });
    expect(readRecords(split)).toEqual(["a"]);
    expect(split.unread).toEqual([{ place: 0, stored: { boom: true } }]);
  });

  it("reads anything but a list as empty", () => {
    expect(splitStoredList({ 0: "a" }, readText)).toEqual({ read: [], unread: [] });
  });
});
