import { defineConfig } from "vitest/config";
import tailwindcss from "@tailwindcss/vite";

// The build goes to ../assets, which the native build compresses into the executable.
export default defineConfig({
  plugins: [tailwindcss()],
  base: "/",
  // The compute sandbox's engine loads its parts with import(), which only module workers allow.
  worker: { format: "es", rollupOptions: { output: { charset: "ascii" } } },
  build: {
    outDir: "../assets",
    emptyOutDir: true,
    target: "es2022",
    // The page policy admits no inline script, so nothing may be inlined as a data: module.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The manifest names each chunk by its source, so the whole-app tests can load one directly.
    manifest: true,
    // Served from memory, not over a network: the in-browser engine and the PDF reader are large by nature.
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      // The script engine keeps a script's source in one byte a character only while every
      // character fits in it; one dash or ellipsis in a chunk stores the whole chunk in two.
      output: { charset: "ascii" },
      onwarn(warning, warn) {
        // Libraries' "use client" markers mean nothing to a single-page bundle.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  test: {
    environment: "node",
    globals: true,
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "e2e/**"],
    setupFiles: ["testing/armedTimersSetup.ts", "testing/jsdomFacilities.ts"],
    // Some fixtures (a 40 MiB part, a 350-page PDF, the command host) take seconds to build on a
    // busy machine; nothing here measures time, so the ceiling only stops a hung test.
    testTimeout: 30_000,
    // The compute sandbox gives its engine a 1 MiB stack, which takes more native stack than
    // Node's default thread limit; a page's worker has room for it, a test process gets it here.
    execArgv: ["--stack-size=4000"],
    // Schedules run in local time, so their tests run once more in a zone with summer time (a
    // project of its own: an extending project would add its files to the whole tree's).
    projects: [
      { extends: true, test: { name: "utc", env: { TZ: "UTC" } } },
      {
        test: {
          name: "berlin",
          environment: "node",
          globals: true,
          include: ["missions/schedule/**/*.test.ts"],
          setupFiles: ["testing/armedTimersSetup.ts", "testing/jsdomFacilities.ts"],
          // The same ceiling as the whole tree's: the scheduler's command-host suite runs here too.
          testTimeout: 30_000,
          env: { TZ: "Europe/Berlin" },
          benchmark: { include: [] },
        },
      },
    ],
  },
});
