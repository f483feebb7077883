import { describe, expect, it } from "vitest";
import { BLANK_COMMAND_ERROR, cleanRefinedCommand, refineLiveCommand } from "./refineLiveCommand";

describe("cleanRefinedCommand", () => {
  it.each([
    ["a leading label", "Improved command: Click Send in the mail window", "Click Send in the mail window"],
    ["surrounding quotes", '  "Click Send"  ', "Click Send"],
    ["backticks", "`Click Send`", "Click Send"],
    ["a label and quotes", 'improved command: "Type the subject"', "Type the subject"],
    ["nothing left", '  "" ', "original"],
    ["no text at all", undefined, "original"],
  ])("strips %s", (_name, answer, expected) => {
    expect(cleanRefinedCommand(answer, "original")).toBe(expected);
  });

  it("cuts a long answer to 220 characters", () => {
    expect(cleanRefinedCommand("a".repeat(300), "original")).toBe("a".repeat(220));
  });
});

describe("refineLiveCommand", () => {
  it("refuses a blank command without asking the model", async () => {
    const calls: string[] = [];
    const model = { generateContent: async (prompt: string) => (calls.push(prompt), "x") };
    await expect(refineLiveCommand("   ", { targetLabel: null }, { model })).rejects.toThrow(BLANK_COMMAND_ERROR);
    expect(calls).toEqual([]);
  });

  it("asks once for planning with the command fenced and the target named", async () => {
    const calls: { prompt: string; task: string }[] = [];
    const model = {
      generateContent: async (prompt: string, task: string) => (
        calls.push({ prompt, task }),
        "Improved command: Click Send"
      ),
    };
    expect(await refineLiveCommand(" send it ", { targetLabel: "Inbox - Mail (mail.exe)" }, { model })).toBe(
      "Click Send",
    );
    expect(calls).toHaveLength(1);
    expect(calls[0].task).toBe("planning");
    expect(calls[0].prompt).toContain('"""\nsend it\n"""\nCurrent target window: Inbox - Mail (mail.exe)');
    expect(calls[0].prompt.endsWith("Improved command:")).toBe(true);
  });
});
