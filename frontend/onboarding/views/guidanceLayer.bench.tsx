// @vitest-environment jsdom
// The guidance layer watches the page for anchors. 2000 mutations on a 2000-element page with the
// layer mounted against the same page without it, in one run: the layer looks once per frame, so
// the two should stay within 1.3× of each other.

import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, bench, describe } from "vitest";
import { MemoryStorage } from "../../testing/fakeNative";
import { OnboardingService } from "../onboardingService";
import { GuidanceLayer } from "./GuidanceLayer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function page(): HTMLElement {
  const host = document.createElement("div");
  for (let i = 0; i < 2000; i++) {
    const item = document.createElement("div");
    item.textContent = `row ${i}`;
    host.appendChild(item);
  }
  document.body.appendChild(host);
  return host;
}

async function mutate(host: HTMLElement): Promise<void> {
  const rows = host.children;
  for (let i = 0; i < 2000; i++) {
    const row = rows[(i * 7919) % rows.length] as HTMLElement;
    if (i % 2 === 0) row.setAttribute("data-n", String(i));
    else row.textContent = `row ${i}`;
  }
  await Promise.resolve(); // observers run at the end of the microtask
}

describe("2000 mutations on a 2000-element page", () => {
  // Built at collection: bench mode does not run beforeAll ahead of the tasks.
  const host = page();
  let root: Root | null = null;
  const storage = new MemoryStorage();
  storage.setItem("corvanthe_halyx_onboarding_v1", JSON.stringify({ welcomeSeen: true }));
  const onboarding = new OnboardingService({
    isShell: () => false,
    openStore: () => Promise.reject(new Error("no shell")),
    storage: () => storage,
    now: () => 0,
  });
  const mount = async () => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    root = createRoot(container);
    await act(async () => {
      root!.render(
        <GuidanceLayer service={onboarding} frameActive onOpenSettings={() => undefined}>
          <textarea data-onboarding="goal-input" />
        </GuidanceLayer>,
      );
      await onboarding.ensureLoaded();
    });
  };
  const unmount = () => {
    act(() => root?.unmount());
    root = null;
  };
  afterAll(unmount);

  bench("without the guidance layer", () => mutate(host));
  bench("with the guidance layer mounted", () => mutate(host), { setup: mount, teardown: unmount });
});
