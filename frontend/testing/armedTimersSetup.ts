// The run's set-up: a test that leaves a real timer armed fails (see armedTimers.ts).

import { afterEach, beforeEach } from "vitest";
import { armedTimersMessage, trackArmedTimers } from "./armedTimers";

const tracker = trackArmedTimers(globalThis);

beforeEach(() => tracker.mark());

afterEach(() => {
  const left = tracker.leftArmed();
  if (left.length > 0) throw new Error(armedTimersMessage(left));
});
