import { existsSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { invoke, isDesktopShellRuntime, isDesktopShellWindows } from "../shell/native";
import { CMDHOST_MISSING, startCmdhost } from "./cmdhostDoor";
import { useCmdhost } from "./cmdhostSession";

describe("the command-host door", () => {
  const door = useCmdhost();

  it("answers native commands through the installed shell, on Windows", async () => {
    expect(isDesktopShellRuntime()).toBe(true);
    expect(isDesktopShellWindows()).toBe(true);
    const rows = await invoke<{ hwnd: number; title: string }[]>("list_native_windows");
    expect(rows.map((row) => row.title)).toContain("Untitled - Editor");
  });

  it("rejects with the shell's exact error text", async () => {
    await expect(invoke("no_such_command")).rejects.toBe("Command no_such_command not allowed by ACL");
  });

  it("drives and reads the simulated desktop", async () => {
    await door.sim.actions({ do: "set_clipboard", text: "from the door" });
    expect((await door.sim.state()).clipboard).toBe("from the door");
    const before = (await door.sim.state()).clockMs;
    expect((await door.sim.clock(250)).clockMs).toBe(before + 250);
    const journal = await door.sim.journal(0);
    expect(journal.next).toBe(journal.entries.length);
    expect(journal.entries[0]).toContain("scenario loaded");
  });

  it("fails, never skips, without the built binary", async () => {
    await expect(startCmdhost({ binary: "/nonexistent/halyx-cmdhost" })).rejects.toThrow(CMDHOST_MISSING);
  });

  it("ends its host and removes its folder on stop", async () => {
    const other = await startCmdhost();
    expect(existsSync(other.dataHome.replace(/\/data$/, ""))).toBe(true);
    await other.stop();
    expect(existsSync(other.dataHome.replace(/\/data$/, ""))).toBe(false);
  });
});
