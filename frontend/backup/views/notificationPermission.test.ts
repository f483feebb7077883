import { describe, expect, it, vi } from "vitest";
import { pageNotificationPermission } from "./notificationPermission";

describe("page notification permission", () => {
  it.each([
    ["default", "default"],
    ["granted", "granted"],
    ["denied", "denied"],
    ["prompt", "unsupported"],
  ])("reads %s as %s", (permission, state) => {
    const port = pageNotificationPermission(() => ({ permission, requestPermission: vi.fn() }));
    expect(port.state()).toBe(state);
  });

  it("answers unsupported and asks nothing without the interface", async () => {
    const port = pageNotificationPermission(() => undefined);
    expect(port.state()).toBe("unsupported");
    await expect(port.request()).resolves.toBeUndefined();
  });

  it("asks through the interface", async () => {
    const requestPermission = vi.fn(async () => "granted");
    await expect(
      pageNotificationPermission(() => ({ permission: "default", requestPermission })).request(),
    ).resolves.toBe("granted");
    expect(requestPermission).toHaveBeenCalledTimes(1);
  });
});
