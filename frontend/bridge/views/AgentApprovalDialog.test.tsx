// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { browserTimers } from "../../common/clock";
import { AgentApprovalQueue, type ApprovalRequestInput } from "../agentApprovalQueue";
import { AgentApprovalDialog, NEW_REQUEST_HOLD_MS } from "./AgentApprovalDialog";

beforeEach(() => void vi.useFakeTimers({ now: 50_000 }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const send: ApprovalRequestInput = {
  kind: "action",
  agentName: "Scout",
  summary: "click “Send” in Inbox - Mail",
  details: ["send: Send button"],
  categories: ["send"],
  windowTitle: "Inbox - Mail",
};
const tier: ApprovalRequestInput = {
  kind: "tier_upgrade",
  agentName: "Scout",
  summary: "Scout asks for the act tier (currently observe)",
  details: ["act: may click, type, run skills and plans."],
  categories: [],
  requestedTier: "act",
};

function setup() {
  const approvals = new AgentApprovalQueue({ now: () => Date.now(), timers: browserTimers });
  const killSwitch = vi.fn(() => approvals.denyAll());
  render(
    <AgentApprovalDialog approvals={approvals} now={() => Date.now()} timers={browserTimers} killSwitch={killSwitch} />,
  );
  const ask = (input: ApprovalRequestInput, ms = 10_000) => {
    let made!: ReturnType<AgentApprovalQueue["request"]>;
    act(() => void (made = approvals.request(input, ms)));
    return made;
  };
  /** The answers of a request just shown wait a second. */
  const settle = () => act(() => void vi.advanceTimersByTime(NEW_REQUEST_HOLD_MS));
  return { approvals, ask, settle, killSwitch };
}

describe("the approval dialog", () => {
  it("is absent with nothing waiting, and shows the oldest request with the count of the others", async () => {
    const { ask, settle } = setup();
    expect(screen.queryByRole("alertdialog")).toBeNull();
    const first = ask(send);
    ask(tier);
    ask(send);
    const dialog = screen.getByRole("alertdialog", { name: "An agent wants to do something consequential" });
    expect(dialog.textContent).toContain("Agent Scout");
    screen.getByText("in Inbox - Mail");
    screen.getByText("click “Send” in Inbox - Mail");
    screen.getByText("send");
    screen.getByText("send: Send button");
    screen.getByText("+2 more waiting");

    settle();
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    await expect(first.decision).resolves.toBe("approved");
    screen.getByRole("alertdialog", { name: "An agent is asking for more access" });
    screen.getByText("+1 more waiting");
    screen.getByText("Names are not verified: any program that can read bridge.json may use any name.");
    screen.getByRole("button", { name: "Grant act" });
  });

  it("focuses Deny on opening and again for each new request", async () => {
    const { ask, settle } = setup();
    const first = ask(send);
    expect(document.activeElement?.textContent).toBe("Deny");
    ask(tier);
    settle();
    screen.getByRole("button", { name: "Approve" }).focus();
    fireEvent.click(screen.getByRole("button", { name: "Deny" }));
    await expect(first.decision).resolves.toBe("denied");
    expect(document.activeElement?.textContent).toBe("Keep current tier");
  });

  it("counts down every second, then says it is expiring, and leaves when the request expires", async () => {
    const { ask } = setup();
    const { decision } = ask(send, 3_000);
    screen.getByText("Expires in 3s — if you do nothing, nothing happens.");
    act(() => void vi.advanceTimersByTime(1000));
    screen.getByText("Expires in 2s — if you do nothing, nothing happens.");
    act(() => void vi.advanceTimersByTime(1000));
    screen.getByText("Expires in 1s — if you do nothing, nothing happens.");
    act(() => void vi.advanceTimersByTime(1000));
    await expect(decision).resolves.toBe("expired");
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("says Expiring… once the time is up while the decision is still open", () => {
    const { ask } = setup();
    ask(send, 0);
    screen.getByText("Expiring…");
  });

  it("shows agent texts as text", () => {
    const { ask } = setup();
    ask({ ...send, agentName: "<img src=x onerror=alert(1)>", summary: "<b>bold</b>" });
    screen.getByText("<b>bold</b>");
    expect(document.querySelector("img")).toBeNull();
  });
});

describe("the approval dialog after its request changes", () => {
  it("holds the answers for a second with “New request” above the title, focus on the safe answer", async () => {
    const { approvals, ask, settle } = setup();
    const first = ask(send, 3_000);
    settle();
    expect(screen.queryByText("New request")).toBeNull();
    const next = ask(tier);
    // The first expires while the user moves to Approve: the tier request takes its place, held.
    act(() => void vi.advanceTimersByTime(2_000));
    await expect(first.decision).resolves.toBe("expired");
    screen.getByText("New request");
    const grant = screen.getByRole("button", { name: "Grant act" }) as HTMLButtonElement;
    const keep = screen.getByRole("button", { name: "Keep current tier" });
    expect(grant.disabled).toBe(true);
    expect(keep.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(keep);
    fireEvent.click(grant);
    fireEvent.click(keep);
    act(() => void vi.advanceTimersByTime(NEW_REQUEST_HOLD_MS - 1));
    expect(approvals.count()).toBe(1);
    expect(grant.disabled).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText("New request")).toBeNull();
    expect(grant.disabled).toBe(false);
    expect(keep.getAttribute("aria-disabled")).toBe("false");
    fireEvent.click(grant);
    await expect(next.decision).resolves.toBe("approved");
  });

  it("answers at once when it opens, and keeps the shown request while others arrive behind it", async () => {
    const { approvals, ask } = setup();
    const first = ask(send, 60_000);
    const approve = screen.getByRole("button", { name: "Approve" }) as HTMLButtonElement;
    expect(approve.disabled).toBe(false);
    for (let n = 0; n < 20; n++) {
      ask({ ...send, summary: `click “Send” #${n}` }, 2_000);
      act(() => void vi.advanceTimersByTime(300));
      expect(screen.queryByText("New request")).toBeNull();
      expect(approve.disabled).toBe(false);
    }
    screen.getByText("click “Send” in Inbox - Mail");
    fireEvent.click(approve);
    await expect(first.decision).resolves.toBe("approved");
    expect(approvals.list().every((r) => r.summary !== send.summary)).toBe(true);
  });

  it("keeps its answers outside the request's scrolling text, however long it is", () => {
    const { ask } = setup();
    ask({ ...send, summary: `navigate to https://example.com/${"word ".repeat(40_000)}` });
    const text = screen.getByTestId("approval-request");
    expect(text.className).toContain("overflow-y-auto");
    for (const name of ["Deny", "Approve", "Deny all", "Disconnect all & disable"])
      expect(text.contains(screen.getByRole("button", { name }))).toBe(false);
  });

  it("denies every waiting request with Deny all, and offers the kill switch at once", async () => {
    const { ask, killSwitch } = setup();
    const asked = [ask(tier), ask(tier), ask(send)];
    fireEvent.click(screen.getByRole("button", { name: "Deny all" }));
    await expect(Promise.all(asked.map((a) => a.decision))).resolves.toEqual(["denied", "denied", "denied"]);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    ask(send);
    fireEvent.click(screen.getByRole("button", { name: "Disconnect all & disable" }));
    expect(killSwitch).toHaveBeenCalledOnce();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});
