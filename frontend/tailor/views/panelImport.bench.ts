// @vitest-environment jsdom
// 500 small documents imported through the real import, analysis and candidate services over the
// in-memory native and corpus, with the Tailor panel mounted and following them, against the same
// import with the panel closed, in one run: the open panel should stay within 1.5×.

import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { bench, describe } from "vitest";
import { TailorAnalysisService } from "../analysis/tailorAnalysisService";
import { MissionCandidateService } from "../candidates/missionCandidateService";
import * as extraction from "../extract/extractText";
import { MemoryNative, importKit, memoryCorpus } from "../import/import.testkit";
import { OrgModelService } from "../orgModel/orgModelService";
import { beforeNextPaint } from "./pageFrame";
import { TailorPanel } from "./TailorPanel";
import type { TailorPanelServices } from "./tailorPanelServices";

const DOCUMENTS = 500;
const FOLDER = "/bench/handbook";
const RUNS = { time: 0, iterations: 5, warmupIterations: 1 };
// Saves and notices wait on timers; none of them is part of an import.
const timers = { setTimeout: () => 0, clearTimeout: () => undefined };
const world = () => ({ entities: [] }) as never;
/** The page's yield between items: one message through a channel. */
const pageTurn = () =>
  new Promise<void>((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => (port1.close(), resolve());
    port2.postMessage(null);
  });

const documentText = (i: number) =>
  `Procedure ${i}: supplier onboarding\n1. Open the vendor form in NetSuite\n2. Check the tax number\n3. Email the vendor the welcome note\nOwner: Accounts Payable Clerk ${i}.\n`;

function services() {
  const native = new MemoryNative();
  for (let i = 0; i < DOCUMENTS; i++) native.write(`${FOLDER}/doc${i}.md`, documentText(i), 1000 + i);
  const corpus = memoryCorpus();
  const stores = { storage: () => undefined, openStore: async () => null, now: Date.now, timers };
  const orgModel = new OrgModelService(stores);
  const candidates = new MissionCandidateService({ ...stores, orgModel, verificationPolicy: () => "standard" });
  const analysis = new TailorAnalysisService({
    orgModel,
    candidates,
    corpus,
    world,
    llm: { generateContent: async () => "{}", resolveModelForTask: () => "local-bench" },
    settings: () => ({}),
    now: Date.now,
    yieldToPage: pageTurn,
  });
  const imports = importKit({
    native,
    corpus,
    orgModel,
    candidates,
    analysis: async () => analysis,
    loadTextExtraction: async () => extraction,
    now: Date.now,
    timers,
    yieldToPage: pageTurn,
  }).service;
  const panel: TailorPanelServices = {
    orgModel,
    imports,
    candidates,
    loadAnalysis: async () => analysis,
    storage: () => undefined,
    isShell: () => true,
    timers,
    files: native,
    frame: beforeNextPaint,
  };
  return panel;
}

/** Lets the page's pending renders and effects run. */
async function settle() {
  for (let i = 0; i < 3; i++) await pageTurn();
}

describe(`${DOCUMENTS} small documents imported`, () => {
  bench(
    "the import with the Tailor panel closed",
    async () => {
      const { imports } = services();
      await imports.importPaths([FOLDER]);
      await settle();
    },
    RUNS,
  );
  bench(
    "the import with the Tailor panel open",
    async () => {
      const panel = services();
      const container = document.createElement("div");
      document.body.appendChild(container);
      const root = createRoot(container);
      root.render(createElement(TailorPanel, { services: panel, onClose: () => undefined }));
      await settle();
      await panel.imports.importPaths([FOLDER]);
      // Done when the panel shows the receipt.
      for (let turn = 0; !container.textContent?.includes(`${DOCUMENTS} added`); turn++) {
        if (turn === 20) throw new Error("the panel shows no receipt");
        await new Promise<void>((resolve) => beforeNextPaint(resolve));
        await settle();
      }
      root.unmount();
      container.remove();
    },
    RUNS,
  );
});
