// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { type CatalogueRow, MODEL_CATALOGUE, withLocalAvailability } from "../modelCatalogue";
import { ModelPicker } from "./ModelPicker";
import { OverridePicker } from "./OverridePicker";

afterEach(cleanup);

const rows: CatalogueRow[] = [
  {
    id: "corvanthe/auto",
    label: "Corvanthe Auto",
    provider: "corvanthe",
    description: "routes",
    runtimeMode: true,
    pinInOverride: true,
  },
  {
    id: "corvanthe/local",
    label: "Corvanthe Local",
    provider: "corvanthe",
    description: "on device",
    runtimeMode: true,
    corvantheAvailability: "unavailable",
    corvantheWhy: "no local model",
  },
  { id: "gpt-5", label: "GPT-5", provider: "openai", description: "general" },
  { id: "claude-x", label: "Claude X", provider: "anthropic", description: "careful" },
];

function openPicker(props: Partial<Parameters<typeof ModelPicker>[0]> = {}) {
  render(
    <ModelPicker
      id="p"
      value="gpt-5"
      models={rows}
      ready={{ corvanthe: true, openai: true }}
      verified={{ corvanthe: false }}
      onChange={vi.fn()}
      {...props}
    />,
  );
  fireEvent.click(document.querySelector("#p > button")!);
}

const rowOf = (id: string) => document.querySelector(`[data-model="${id}"]`)!;

describe("ModelPicker", () => {
  it("shows dots and badges by readiness and checks", () => {
    openPicker();
    expect(rowOf("corvanthe/auto").textContent).toContain("Secret rejected");
    expect(rowOf("corvanthe/auto").querySelector("[data-dot]")?.getAttribute("data-dot")).toBe("amber");
    expect(rowOf("gpt-5").textContent).toContain("Configured");
    expect(rowOf("claude-x").textContent).toContain("Add API key");
    expect(rowOf("claude-x").querySelector("[data-dot]")?.getAttribute("data-dot")).toBe("red");
    expect(rowOf("corvanthe/local").textContent).toContain("unavailable");
    expect(rowOf("corvanthe/local").textContent).toContain(" · no local model");
    expect(rowOf("corvanthe/local").className).toContain("opacity-50");
  });

  it.each([
    ["gpt-9-mystery", "OpenAI · GPT · unknown model id — pick a listed option"],
    ["mystery", "unknown model id — pick a listed option"],
    ["", "No model selected"],
  ])("names the value %j", (value, line) => {
    render(<ModelPicker id="p" value={value} models={rows} ready={{}} verified={{}} onChange={vi.fn()} />);
    expect(document.querySelector("#p > button")?.textContent).toContain(line);
  });

  it("opens upwards with little room below and more above", () => {
    const rect = {
      top: 700,
      bottom: 730,
      left: 0,
      right: 100,
      width: 100,
      height: 30,
      x: 0,
      y: 700,
      toJSON: () => ({}),
    };
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(rect as DOMRect);
    Object.defineProperty(window, "innerHeight", { value: 800, configurable: true });
    openPicker();
    expect(screen.getByRole("listbox").getAttribute("data-direction")).toBe("up");
    vi.restoreAllMocks();
  });

  it("closes on Escape and on a choice", () => {
    const onChange = vi.fn();
    openPicker({ onChange });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.click(document.querySelector("#p > button")!);
    fireEvent.click(rowOf("claude-x"));
    expect(onChange).toHaveBeenCalledWith("claude-x");
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});

describe("OverridePicker", () => {
  it("summarises the routing, lists pinned rows first, and reverts", () => {
    const onChange = vi.fn();
    const picker = (override: string | null, routing: { planning: string; vision: string; reasoning: string }) => (
      <OverridePicker
        override={override}
        routing={routing}
        models={rows}
        ready={{}}
        verified={{}}
        onChange={onChange}
        onOpenSettings={vi.fn()}
      />
    );
    const { rerender } = render(picker(null, { planning: "gpt-5", vision: "gpt-5", reasoning: "gpt-5" }));
    expect(document.body.textContent).toContain("Routed: gpt-5");
    fireEvent.click(document.querySelector("#model-override-picker > button")!);
    const text = screen.getByRole("listbox").textContent!;
    expect(text.indexOf("Featured · GPT-5.6 & Kimi K3")).toBeLessThan(text.indexOf("All models"));
    fireEvent.click(rowOf("corvanthe/auto"));
    expect(onChange).toHaveBeenCalledWith("corvanthe/auto");
    rerender(picker("nope/model", { planning: "a", vision: "b", reasoning: "b" }));
    expect(document.body.textContent).toContain("override · unknown model id");
    fireEvent.click(document.querySelector("#model-override-revert")!);
    expect(onChange).toHaveBeenLastCalledWith(null);
  });
});

describe("in-browser rows the engine cannot run here", () => {
  const reason = "no verified model library is pinned for it in this build";
  const local = withLocalAvailability(
    MODEL_CATALOGUE.filter((row) => row.provider === "webllm" || row.id === "gpt-5"),
    (engineModelId) => (engineModelId.startsWith("Qwen2.5-3B") ? reason : null),
  );
  const THREE_B = "webllm/Qwen2.5-3B-Instruct-q4f16_1-MLC";
  const SEVEN_B = "webllm/Qwen2.5-7B-Instruct-q4f16_1-MLC";

  it.each([
    [
      "the routing picker",
      (onChange: (id: string | null) => void) => openPicker({ models: local, ready: { webllm: true }, onChange }),
    ],
    [
      "the override picker",
      (onChange: (id: string | null) => void) => {
        const routing = { planning: "gpt-5", vision: "gpt-5", reasoning: "gpt-5" };
        render(
          <OverridePicker
            override={null}
            routing={routing}
            models={local}
            ready={{ webllm: true }}
            verified={{}}
            onChange={onChange}
            onOpenSettings={vi.fn()}
          />,
        );
        fireEvent.click(document.querySelector("#model-override-picker > button")!);
      },
    ],
  ])("%s shows the reason and does not choose the row", (_label, show) => {
    const onChange = vi.fn();
    show(onChange);
    expect(rowOf(THREE_B).textContent).toContain(`Qwen2.5 3B (Local) — not available here: ${reason}`);
    expect(rowOf(THREE_B).hasAttribute("disabled")).toBe(true);
    expect(rowOf(THREE_B).textContent).not.toContain("API key");
    fireEvent.click(rowOf(THREE_B));
    expect(onChange).not.toHaveBeenCalled();
    expect(rowOf(SEVEN_B).textContent).not.toContain("not available here");
    fireEvent.click(rowOf(SEVEN_B));
    expect(onChange).toHaveBeenCalledWith(SEVEN_B);
  });
});
