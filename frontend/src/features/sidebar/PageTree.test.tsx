import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { initI18n } from "../../i18n";
import type { PageSummaryRecord } from "../../lib/api/types";
import type { PageActions } from "../pages/pageData";
import { PageTree } from "./PageTree";

// Every row draws its page's icon once per render: counting the icons counts the rows drawn.
const drawn: string[] = [];
vi.mock("../../components/PageIcon", () => ({
  PageIcon: ({ page }: { page: { title?: string } }) => {
    drawn.push(page.title ?? "");
    return null;
  },
}));

initI18n();
// jsdom has no CSS.escape; the tree finds a focused row by its page's id with it.
if (!globalThis.CSS?.escape) vi.stubGlobal("CSS", { escape: (text: string) => text.replace(/["\\]/g, "\\$&") });
afterEach(() => {
  cleanup();
  drawn.length = 0;
});

const page = (id: string, title: string, position: number): PageSummaryRecord => ({
  id,
  workspace_id: "w1",
  parent_id: null,
  title,
  icon: "",
  cover_image: "",
  position,
  page_type: "document",
  page_width: "normal",
  page_font: "default",
  created_by: "u1",
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
  locked_by: null,
  locked_at: null,
  locked_by_name: null,
  has_collab_doc: false,
  content_bytes: 0,
});

const actions: PageActions = {
  createPage: async () => {},
  createDatabase: async () => {},
  renamePage: async () => true,
  updatePage: async () => true,
  movePage: async () => true,
  deletePage: async () => true,
  setFavorite: async () => true,
};

describe("the page tree's rows", () => {
  it("are drawn again only when what they show changes", () => {
    const pages = [page("a", "Alpha", 1), page("b", "Beta", 2), page("c", "Gamma", 3)];
    const tree = (list: PageSummaryRecord[], activePageId: string | null) => (
      <MemoryRouter>
        <PageTree pages={list} favoriteIds={new Set()} activePageId={activePageId} actions={actions} />
      </MemoryRouter>
    );
    const { rerender } = render(tree(pages, "a"));
    expect(drawn).toEqual(["Alpha", "Beta", "Gamma"]);

    // The screen around the tree renders again with the same list (a refetch answering the same pages).
    drawn.length = 0;
    rerender(tree(pages, "a"));
    expect(drawn).toEqual([]);

    // One page renamed: its row alone.
    drawn.length = 0;
    const renamed = [pages[0], { ...pages[1], title: "Bravo" }, pages[2]];
    rerender(tree(renamed, "a"));
    expect(drawn).toEqual(["Bravo"]);

    // Another page opened: the rows that were and are now the open one.
    drawn.length = 0;
    rerender(tree(renamed, "c"));
    expect(drawn.sort()).toEqual(["Alpha", "Gamma"]);
    expect(screen.getByRole("treeitem", { name: "Gamma" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getByRole("treeitem", { name: "Alpha" }).getAttribute("aria-selected")).toBe("false");
  });

  it("run the tree's latest actions after they were kept", () => {
    const pages = [page("a", "Alpha", 1), page("b", "Beta", 2)];
    const first = { ...actions, createPage: vi.fn(async () => {}) };
    const latest = { ...actions, createPage: vi.fn(async () => {}) };
    const tree = (given: PageActions) => (
      <MemoryRouter>
        <PageTree pages={pages} favoriteIds={new Set()} activePageId={null} actions={given} />
      </MemoryRouter>
    );
    const { rerender } = render(tree(first));
    drawn.length = 0;
    rerender(tree(latest));
    expect(drawn).toEqual([]);
    const row = screen.getByRole("treeitem", { name: "Beta" });
    fireEvent.click(within(row).getByRole("button", { name: "Add a page inside" }));
    expect(latest.createPage).toHaveBeenCalledWith("b");
    expect(first.createPage).not.toHaveBeenCalled();
  });

  it("of a long tree lie in its flow, and make their buttons once the pointer or the focus reaches them", () => {
    const pages = Array.from({ length: 200 }, (_, i) => page(`p${i}`, `Page ${i + 1}`, i + 1));
    const given = { ...actions, createPage: vi.fn(async () => {}) };
    render(
      <MemoryRouter>
        <PageTree pages={pages} favoriteIds={new Set()} activePageId={null} actions={given} />
      </MemoryRouter>,
    );
    const rows = screen.getAllByRole("treeitem");
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(200);
    // Each after the one before it, a row's gap apart; none placed on its own.
    expect(rows.map((row) => [row.style.marginTop, row.style.top])).toEqual(
      rows.map((_, i) => [i === 0 ? "0px" : "1px", ""]),
    );
    const [first, second, third] = rows;
    for (const row of rows) expect(within(row).queryAllByRole("button")).toEqual([]);

    fireEvent.pointerEnter(second);
    fireEvent.click(within(second).getByRole("button", { name: "Add a page inside" }));
    expect(given.createPage).toHaveBeenCalledWith("p1");
    expect(within(second).getByRole("button", { name: "Page actions" })).toBeTruthy();

    fireEvent.focus(third);
    expect(
      within(third)
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label")),
    ).toEqual(["Page actions", "Add a page inside"]);
    expect(within(first).queryAllByRole("button")).toEqual([]);
  });
});
