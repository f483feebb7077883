// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { type DesktopWorldState, freshWorldState } from "../worldState";
import { WorldModelView } from "./WorldModelView";

const NOW = 1_800_000_000_000;

/** 15 locations of one program, the first two on one site. */
function world(): DesktopWorldState {
  const state = freshWorldState(NOW, () => "fixture");
  state.locations = Array.from({ length: 15 }, (_, i) => ({
    id: `loc_${i}`,
    fingerprint: `editor.exe|doc ${i}`,
    displayName: `editor.exe: Doc ${String(i).padStart(2, "0")}`,
    lastNativeWindowId: `native_${100 + i}`,
    lastSeenAt: NOW - i * 60_000,
    boundsHint: { width: 800, height: 600 },
    tags: [],
    scope: "host",
  }));
  state.entities = [
    {
      type: "program",
      id: "prog_editor",
      name: "editor",
      exeHints: ["editor.exe"],
      locations: state.locations.map((l) => l.id),
    },
    { type: "site", id: "site_docs", origin: "https://docs.test", locations: ["loc_0", "loc_1"] },
  ];
  state.timeline = [{ ts: NOW, type: "track", locationId: "loc_0", outcome: "ok", note: "" }];
  return state;
}

const flush = () => act(async () => undefined);
const mount = async (load: () => Promise<DesktopWorldState>, current?: DesktopWorldState) => {
  const service = { ensureLoaded: load, getState: () => current ?? freshWorldState(NOW, () => "empty") };
  render(<WorldModelView world={service} now={() => NOW} initialView="map" />);
  await flush();
};

/** The load answers the state as first read (empty); the world tracked since is the current one. */
const mountWorld = () => mount(async () => freshWorldState(NOW, () => "stale"), world());

afterEach(cleanup);

describe("the world model view", () => {
  it.each([
    ["while loading", () => new Promise<DesktopWorldState>(() => undefined), "Loading world state..."],
    ["when the load fails", () => Promise.reject(new Error("broken store")), "Could not load world state."],
    ["for an empty world", async () => freshWorldState(NOW, () => "empty"), "No world model nodes yet"],
  ])("says so %s", async (_name, load, text) => {
    await mount(load);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("shows counts, at most twelve nodes of each kind in the side list, the map and the footer", async () => {
    await mountWorld();
    expect(document.querySelector('[data-count="location"]')?.textContent).toBe("Locations: 15");
    expect(document.querySelector('[data-count="program"]')?.textContent).toBe("Programs: 1");
    expect(document.querySelector('[data-count="site"]')?.textContent).toBe("Sites: 1");
    const list = screen.getByRole("navigation", { name: "World nodes" });
    expect(within(list).getAllByRole("button")).toHaveLength(12 + 1 + 1);
    expect(within(list).getByRole("button", { name: "Doc 00" })).toBeTruthy();
    expect(within(list).queryByRole("button", { name: "Doc 12" })).toBeNull();
    const map = screen.getByRole("img", { name: "World map" });
    expect(map.querySelectorAll("[data-node-id]")).toHaveLength(17);
    expect(screen.getByText("recent/high")).toBeTruthy();
    expect(screen.getByText("older/low")).toBeTruthy();
    expect(screen.getByText("Schema v4")).toBeTruthy();
    expect(screen.getByText("world_1800000000000_fixture")).toBeTruthy();
    expect(screen.getByRole("button", { name: "map" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "3D field" })).toBeTruthy();
  });

  it("filters by kind", async () => {
    await mountWorld();
    fireEvent.change(screen.getByRole("combobox", { name: "Kind" }), { target: { value: "site" } });
    const list = screen.getByRole("navigation", { name: "World nodes" });
    expect(
      within(list)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["https://docs.test"]);
    expect(screen.getByRole("img", { name: "World map" }).querySelectorAll("[data-node-id]")).toHaveLength(1);
  });

  it("shows the chosen node as the selected vector", async () => {
    await mountWorld();
    const details = () => screen.getByRole("region", { name: "Selected vector" });
    expect(within(details()).getByText("Pick a node in the field or the list.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Doc 00" }));
    const text = details().textContent ?? "";
    for (const part of ["editor.exe|doc 0", "native_100", "800 × 600", "prog_editor, site_docs", "https://docs.test"])
      expect(text).toContain(part);
    expect(text).toContain("editor.exe");
    fireEvent.click(screen.getByRole("button", { name: "https://docs.test" }));
    expect(details().textContent).toContain("editor.exe: Doc 00, editor.exe: Doc 01");
  });
});
