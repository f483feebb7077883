// The frontend's own test configuration, narrowed to the fixture that leaves a timer armed.
import { defineConfig } from "vitest/config";
import base from "../../vite.config";

export default defineConfig({
  ...base,
  test: { ...base.test, projects: undefined, include: ["testing/leftTimerFixture/*.fixture.ts"] },
});
