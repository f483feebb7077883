// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  NotificationAlertsSection,
  type NotificationPermissionPort,
  type NotificationPermissionState,
} from "./NotificationAlertsSection";

afterEach(cleanup);

const CHECK_BOX = "System notifications when Halyx is in the background";

function setup(state: NotificationPermissionState, osEscalation: boolean) {
  const steps: string[] = [];
  let grant: () => void = () => undefined;
  const permission: NotificationPermissionPort = {
    state: () => state,
    request: vi.fn(() => {
      steps.push("asked");
      return new Promise<void>((resolve) => (grant = resolve));
    }),
  };
  const change = vi.fn((patch: object) => steps.push(JSON.stringify(patch)));
  render(
    <NotificationAlertsSection
      value={{ osEscalation, dailyTokenAlert: 12000 }}
      change={change}
      permission={permission}
    />,
  );
  return { steps, change, permission, grant: () => grant() };
}

describe("system notifications", () => {
  it("asks the system for permission before turning them on when it was never asked", async () => {
    const { steps, change, grant } = setup("default", false);
    fireEvent.click(screen.getByLabelText(CHECK_BOX));
    await waitFor(() => expect(steps).toEqual(["asked"]));
    expect(change).not.toHaveBeenCalled();
    grant();
    await waitFor(() => expect(steps).toEqual(["asked", '{"osEscalation":true}']));
  });

  it.each<[NotificationPermissionState, boolean, string]>([
    ["granted", false, '{"osEscalation":true}'],
    ["denied", false, '{"osEscalation":true}'],
    ["default", true, '{"osEscalation":false}'],
  ])("does not ask again: permission %s, on before %s", async (state, on, patch) => {
    const { steps, permission } = setup(state, on);
    fireEvent.click(screen.getByLabelText(CHECK_BOX));
    await waitFor(() => expect(steps).toEqual([patch]));
    expect(permission.request).not.toHaveBeenCalled();
  });
});

describe("daily token alert", () => {
  it.each([
    ["50000", 50000],
    ["0", 0],
    ["-5", 0],
    ["1500.7", 1500],
  ])("%s sets the threshold %d", (typed, threshold) => {
    const { change } = setup("granted", false);
    const field = screen.getByLabelText("Daily token alert threshold (estimated)") as HTMLInputElement;
    expect([field.min, field.step]).toEqual(["0", "1000"]);
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(change).toHaveBeenLastCalledWith({ dailyTokenAlert: threshold });
  });
});
