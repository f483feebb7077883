import { describe, expect, it } from "vitest";
import { isWindowUnavailable, noSessionFor, noSessionOfProgram, notItsProgram, programName } from "./windowProgram";

describe("the program a window belongs to", () => {
  it.each([
    ["mail.exe", "mail"],
    ["  MAIL.EXE ", "mail"],
    ["C:\\Program Files\\Mail\\mail.exe", "mail"],
    ["/usr/bin/editor", "editor"],
    ["mail.exe.bak", "mail.exe.bak"],
    ["", ""],
    [undefined, ""],
  ])("%j reads as %j", (name, program) => expect(programName(name)).toBe(program));

  it.each([
    [noSessionFor("native_1"), true],
    [noSessionOfProgram("mail"), true],
    [notItsProgram("native_2", "mail", "editor"), true],
    ["No active desktop control session", true],
    ['click: target text "send" not found in the UI tree; nothing clicked', false],
    [undefined, false],
  ])("a failure %j is one no repair can mend: %s", (message, unavailable) =>
    expect(isWindowUnavailable(message)).toBe(unavailable),
  );
});
