// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ComponentProps } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { orgProcess, quote, systemEntity, tailorDocument } from "../../candidates/candidate.testkit";
import { slugId } from "../../orgModel/contentHash";
import type { EntityKind, OrgEntity, OrgProcess } from "../../orgModel/orgModelTypes";
import type { WorldMatrixCanvasProps } from "../../../worldModel/views/WorldMatrixCanvas";
import { webGl2Available } from "../../../worldModel/views/webGl";
import { TailorPanel } from "../TailorPanel";
import { manualTimers } from "../../../testing/manualTimers";
import { panelKit } from "../panel.testkit";
import { CANVAS_FAILED, GRAPH_EMPTY, GraphTab } from "./GraphTab";
import { TURN_LABEL_LIMIT } from "./graphLabels";

vi.mock("../../../worldModel/views/webGl", () => ({ webGl2Available: vi.fn(() => false) }));

/** The 3D field stands in as a list of what it was handed; `canvas.fail` makes it throw. */
const canvas = vi.hoisted(() => ({ fail: false, props: null as unknown }));
vi.mock("../../../worldModel/views/WorldMatrixCanvas", () => ({
  default: (props: WorldMatrixCanvasProps) => {
    if (canvas.fail) throw new Error("WebGL context lost");
    canvas.props = props;
    return <div data-testid="canvas">{props.nodes.length} nodes</div>;
  },
}));

const NOW = 1_900_000_000_000;

const entity = (kind: EntityKind, name: string, patch: Partial<OrgEntity> = {}): OrgEntity =>
  systemEntity(name, { id: slugId(`ent_${kind}`, name), kind, lastSeenAt: NOW, ...patch });

const LEDGER = entity("system", "Ledger", { dwmLinks: { programIds: ["p1"], siteOrigins: [], locationIds: [] } });
const CONTROLLER = entity("role", "Controller");
const CLOSE = orgProcess("Close the month", {
  systems: [LEDGER.id],
  owners: [CONTROLLER.id],
  automatability: 0.8,
  automatabilityReason: "every step names a system",
  cadence: "monthly",
  evidence: Array.from({ length: 6 }, (_, i) => quote("d1", `Close quote ${i}`)),
  updatedAt: NOW,
});

function model(entities: OrgEntity[] = [LEDGER, CONTROLLER], processes: OrgProcess[] = [CLOSE]) {
  return { entities, processes, documents: [tailorDocument("d1", { name: "Handbook.md" })], updatedAt: NOW };
}

/** Two full groups, 48 nodes: enough for labels to take turns. */
const crowd = () =>
  model(
    (["system", "role"] as const).flatMap((kind) =>
      Array.from({ length: 24 }, (_, i) => entity(kind, `${kind} ${i}`, { mentions: i })),
    ),
    [],
  );

function show(props: Partial<ComponentProps<typeof GraphTab>> = {}) {
  const timers = manualTimers();
  const onEvidence = vi.fn();
  const view = render(
    <GraphTab
      state={model()}
      world={{ entities: [{ type: "program", id: "p1", name: "ledger.exe" }] }}
      now={() => NOW}
      timers={timers}
      onEvidence={onEvidence}
      {...props}
    />,
  );
  return { ...view, timers, onEvidence };
}

const graph = () => screen.getByRole("img", { name: "Organisation graph" });
const nodeIds = () => [...graph().querySelectorAll("[data-node-id]")].map((node) => node.getAttribute("data-node-id"));
const labelled = () => [...graph().querySelectorAll("[data-label-for]")].map((l) => l.getAttribute("data-label-for"));
const node = (id: string) => graph().querySelector(`[data-node-id="${id}"]`)!;

beforeEach(() => {
  canvas.fail = false;
  canvas.props = null;
  vi.mocked(webGl2Available).mockReturnValue(false);
});
afterEach(cleanup);

describe("the graph tab", () => {
  it("says so while the model holds nothing to draw", () => {
    show({ state: model([], []) });
    expect(screen.getByText(GRAPH_EMPTY)).toBeTruthy();
  });

  it("starts flat, 3D disabled, where the page cannot draw 3D", () => {
    show();
    expect(screen.getByRole("button", { name: "3D" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Flat" }).getAttribute("aria-pressed")).toBe("true");
    expect(nodeIds()).toEqual([CLOSE.id, LEDGER.id, CONTROLLER.id]);
    expect(graph().querySelectorAll("[data-edge]")).toHaveLength(2);
  });

  it("filters by kind: a hidden kind takes its nodes and edges along, and comes back", async () => {
    show();
    const systems = screen.getByRole("button", { name: /^Systems 1/ });
    await userEvent.click(systems);
    expect(systems.getAttribute("aria-pressed")).toBe("false");
    expect(nodeIds()).toEqual([CLOSE.id, CONTROLLER.id]);
    expect([...graph().querySelectorAll("[data-edge]")].map((e) => e.getAttribute("data-edge"))).toEqual([
      `${CLOSE.id}>${CONTROLLER.id}`,
    ]);
    for (const name of [/^Processes 1/, /^Roles 1/]) await userEvent.click(screen.getByRole("button", { name }));
    expect(screen.getByText("No nodes of the chosen kinds.")).toBeTruthy();
    await userEvent.click(systems);
    expect(nodeIds()).toEqual([LEDGER.id]);
  });

  it("shows a few labels taking turns, every label, or only what is pointed at", async () => {
    const { timers } = show({ state: crowd() });
    const first = labelled();
    expect(first).toHaveLength(TURN_LABEL_LIMIT);
    act(() => timers.fire(4000));
    expect(labelled()).toHaveLength(TURN_LABEL_LIMIT);
    expect(labelled()).not.toEqual(first);

    const modes = screen.getByRole("combobox", { name: "Labels" });
    expect([...modes.querySelectorAll("option")].map((o) => o.textContent)).toEqual([
      "a few at a time, taking turns",
      "every node at once",
      "only what you point at",
    ]);
    await userEvent.selectOptions(modes, "every node at once");
    expect(labelled()).toHaveLength(48);
    await userEvent.selectOptions(modes, "only what you point at");
    expect(labelled()).toEqual([]);
    const pointed = nodeIds()[5]!;
    fireEvent.mouseEnter(node(pointed));
    expect(labelled()).toEqual([pointed]);
    fireEvent.mouseLeave(node(pointed));
    expect(labelled()).toEqual([]);
  });

  it("opens the inspector with the node's details and at most four quotes, each opening the evidence", async () => {
    const { onEvidence } = show();
    await userEvent.click(node(CLOSE.id));
    const inspector = screen.getByRole("complementary", { name: "Node details" });
    const text = inspector.textContent ?? "";
    for (const part of [
      "Close the month",
      "Automatability80% — every step names a system",
      "Cadencemonthly",
      "SystemsLedger",
      "OwnersController",
    ])
      expect(text).toContain(part);
    const quotes = within(within(inspector).getByRole("list", { name: "Evidence" })).getAllByRole("button");
    expect(quotes).toHaveLength(4);
    expect(quotes[0].textContent).toBe("“Close quote 0”Handbook.md");
    await userEvent.click(quotes[1]);
    expect(onEvidence).toHaveBeenCalledWith({ documentId: "d1", quote: "Close quote 1" });

    await userEvent.click(node(LEDGER.id));
    expect(screen.getByRole("complementary", { name: "Node details" }).textContent).toContain("Programledger.exe");
    await userEvent.click(within(screen.getByRole("complementary")).getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("complementary")).toBeNull();
  });

  it("shows names and quotes from documents as text, never as markup", async () => {
    const hostile = '<img src=x onerror="alert(1)">';
    const { container } = show({
      state: model([entity("system", hostile, { summary: "<b>bold</b>", evidence: [quote("d1", hostile)] })], []),
    });
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Labels" }), "every node at once");
    await userEvent.click(graph().querySelector("[data-node-id]")!);
    expect(container.querySelector("img, b")).toBeNull();
    expect(screen.getByRole("heading", { name: hostile })).toBeTruthy();
    expect(screen.getByText("<b>bold</b>")).toBeTruthy();
  });
});

describe("the 3D graph", () => {
  it("loads the field on demand with the shown nodes and the label mode's choice", async () => {
    vi.mocked(webGl2Available).mockReturnValue(true);
    show({ state: crowd() });
    expect(await screen.findByTestId("canvas")).toBeTruthy();
    const props = canvas.props as WorldMatrixCanvasProps;
    expect(props.nodes).toHaveLength(48);
    const candidates = props.nodes.map((item, i) => ({ ...item, text: item.label, x: i * 300, y: 0, distance: 10 }));
    const layout = () =>
      (canvas.props as WorldMatrixCanvasProps).look!.labels({ candidates, shown: new Set(), seconds: 0 });
    expect(layout()).toHaveLength(TURN_LABEL_LIMIT);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Labels" }), "every node at once");
    expect(layout()).toHaveLength(48);
    await userEvent.click(screen.getByRole("button", { name: "Flat" }));
    expect(screen.queryByTestId("canvas")).toBeNull();
    expect(nodeIds()).toHaveLength(48);
  });

  it("hands over to the flat view when the field cannot start", async () => {
    vi.mocked(webGl2Available).mockReturnValue(true);
    canvas.fail = true;
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    show();
    expect(await screen.findByText(CANVAS_FAILED)).toBeTruthy();
    expect(nodeIds()).toHaveLength(3);
    expect(screen.getByRole("button", { name: "3D" })).toHaveProperty("disabled", true);
    vi.mocked(console.error).mockRestore();
  });
});

describe("in the Tailor panel", () => {
  it("is a tab whose quotes open the panel's evidence viewer", async () => {
    const kit = panelKit();
    kit.orgModel.upsertCollection({ id: "col_a", label: "Handbook", kind: "folder", rootPath: "/docs" });
    kit.orgModel.upsertDocument(
      tailorDocument("d1", { extraction: { method: "text", chars: 1, truncated: false, textPath: "t/d1" } }),
    );
    kit.corpus.map.set("t/d1", "First, Close quote 0 by noon.");
    kit.orgModel.update((state) => {
      state.entities = [LEDGER, CONTROLLER];
      state.processes = [CLOSE];
    });
    render(<TailorPanel services={kit.services} onClose={() => undefined} />);
    await userEvent.click(screen.getByRole("tab", { name: "Graph" }));
    await userEvent.click(node(CLOSE.id));
    await userEvent.click(screen.getByRole("button", { name: /Close quote 0/ }));
    const dialog = await screen.findByRole("dialog", { name: "Evidence" });
    expect((await within(dialog).findByTestId("evidence-text")).querySelector("mark")?.textContent).toBe(
      "Close quote 0",
    );
  });
});
