// A suite's command host: up and installed before the suite's own hooks, still answering in their
// teardown, its options read when it starts, its clock following real time when asked, and gone
// with its shell once the suite ends (a later suite of the file must not inherit it).

import { existsSync } from "node:fs";
import { dirname } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke, isDesktopShellRuntime } from "../shell/native";
import type { CmdhostDoor } from "./cmdhostDoor";
import { useCmdhost } from "./cmdhostSession";
import { until } from "./doorRecorder";

const SCENARIO = {
  windows: [{ hwnd: 300, title: "Only window", process: "only.exe", rect: [0, 0, 400, 300], elements: [] }],
  foreground: 300,
};
const listedTitles = async () => (await invoke<{ title: string }[]>("list_native_windows")).map((row) => row.title);

let ended: CmdhostDoor;
let endedHome = "";

describe("a suite's command host", () => {
  let optionsRead = 0;
  const door = useCmdhost(() => {
    optionsRead++;
    return { scenario: SCENARIO, realTime: true };
  });
  ended = door;
  let titlesInSetUp: string[] = [];

  beforeAll(async () => {
    titlesInSetUp = await listedTitles();
    endedHome = dirname(door.dataHome);
  });
  afterAll(async () => {
    expect(await listedTitles()).toEqual(["Only window"]);
  });

  it("answers as the shell in the suite's own set-up, with the options read once at start", () => {
    expect(optionsRead).toBe(1);
    expect(titlesInSetUp).toEqual(["Only window"]);
    expect(existsSync(endedHome)).toBe(true);
  });

  it("moves the virtual clock on with real time", async () => {
    const start = (await door.sim.state()).clockMs;
    await until(async () => (await door.sim.state()).clockMs >= start + 200, "the clock to follow real time");
  });
});

describe("after that suite", () => {
  it("the shell is removed, the host stopped with its folder, and the door no longer answers", () => {
    expect(isDesktopShellRuntime()).toBe(false);
    expect(existsSync(endedHome)).toBe(false);
    expect(() => ended.sim).toThrow("the command host runs only while its suite runs");
  });
});
