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
});
