import { describe, expect, it } from "vitest";
import { runtimeHeaders } from "./headers";

describe("headers", () => {
  it("uses the configured default credential without a key and makes the app name safe", () => {
    expect(runtimeHeaders({ defaultCredential: "halyx-rt", app: "My App!" })).toEqual({
      Authorization: "Bearer halyx-rt",
      "corvanthe-app": "My-App",
      "corvanthe-scope": "user",
      "Content-Type": "application/json",
    });
    const full = runtimeHeaders({
      secretKey: " sk ",
      app: "!!!",
      json: false,
      mode: "vision",
      accept: ["a", "b"],
      persist: true,
    });
    expect(full).toMatchObject({
      Authorization: "Bearer sk",
      "corvanthe-app": "corvanthe-halyx",
      "corvanthe-mode": "vision",
      "corvanthe-accept": "a,b",
      "corvanthe-persist": "1",
    });
    expect(full).not.toHaveProperty("Content-Type");
    expect(runtimeHeaders({ app: "a\r\nX-Evil: 1" })["corvanthe-app"]).toBe("a-X-Evil-1");
  });
});
