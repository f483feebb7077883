// @vitest-environment jsdom
// 1,000 messages appended one by one to a running session with the Live Mode panel mounted (the
// newest 200 shown), against React drawing the same 200 texts as a plain list after each append,
// in one run: the panel should stay within 1.5× of the plain list.

import { act, createElement } from "react";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { browserTimers } from "../../../common/clock";
import type { LiveMessage } from "../../live/liveTypes";
import { fakePanelServices, liveSession } from "../../../testing/livePanelFixture";
import { LiveModePanel } from "./LiveModePanel";
import { TRANSCRIPT_SHOWN } from "./LiveTranscript";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const MESSAGES = 1000;
const ROLES = ["user", "assistant", "action", "verification"] as const;
const messages: LiveMessage[] = Array.from({ length: MESSAGES }, (_, i) => {
  const role = ROLES[i % ROLES.length];
  const message: LiveMessage = { id: `msg_${i}`, ts: i, role, content: `${role} message ${i}: click {"relX":0.5}` };
  if (role === "action") message.verdict = "verified";
  return message;
});
const OPTIONS = { iterations: 5, warmupIterations: 1, time: 0 };

function mount() {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  return {
    root,
    dispose: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

describe("Live transcript, 1,000 messages appended one by one", () => {
  bench(
    "the newest 200 texts as a plain list after each append",
    () => {
      const { root, dispose } = mount();
      for (let n = 1; n <= MESSAGES; n += 1) {
        const shown = messages.slice(Math.max(0, n - TRANSCRIPT_SHOWN), n);
        act(() =>
          root.render(
            createElement(
              "ul",
              null,
              shown.map((message) => createElement("li", { key: message.id }, message.content)),
            ),
          ),
        );
      }
      dispose();
    },
    OPTIONS,
  );

  bench(
    "the Live Mode panel with the session's transcript",
    () => {
      const fakes = fakePanelServices({ session: liveSession() });
      const { root, dispose } = mount();
      act(() =>
        root.render(createElement(LiveModePanel, { services: fakes.services, timers: browserTimers, now: () => 0 })),
      );
      for (let n = 1; n <= MESSAGES; n += 1) act(() => fakes.set(liveSession({ messages: messages.slice(0, n) })));
      dispose();
    },
    OPTIONS,
  );
});
