import { describe, expect, it } from "vitest";
import {
  ancestorsOf,
  buildPageTree,
  descendantIds,
  movePatch,
  moveTargets,
  treeKeyAction,
  visibleRows,
  type TreePage,
} from "./pageTree";

const page = (id: string, parent_id: string | null, position: number, title = id.toUpperCase()): TreePage => ({
  id,
  parent_id,
  title,
  icon: "",
  position,
  page_type: "document",
});

// a ─┬─ a1 ─── a1x
//    └─ a2
// b
// c (its parent is not in the list)
const pages = [
  page("b", null, 2),
  page("a2", "a", 5),
  page("a", null, 1),
  page("a1x", "a1", 1),
  page("a1", "a", 3),
  page("c", "gone", 0),
];

const ids = (rows: Array<{ page: TreePage }>) => rows.map((r) => r.page.id);

describe("building the tree", () => {
  it("nests by parent and orders siblings by position; a page whose parent is missing is at the top level", () => {
    const tree = buildPageTree(pages);
    expect(tree.map((n) => n.page.id)).toEqual(["c", "a", "b"]);
    expect(tree[1].children.map((n) => n.page.id)).toEqual(["a1", "a2"]);
    expect(tree[1].children[0].children.map((n) => n.page.id)).toEqual(["a1x"]);
  });

  it("equal positions fall back to the title, then the id", () => {
    const tree = buildPageTree([page("z", null, 1, "beta"), page("y", null, 1, "Alpha"), page("x", null, 1, "alpha")]);
    expect(tree.map((n) => n.page.id)).toEqual(["x", "y", "z"]);
  });

  it.each([
    ["a page that is its own parent", [page("s", "s", 1)], ["s"]],
    ["a loop of two", [page("p", "q", 1), page("q", "p", 2)], ["p", "q"]],
  ])("%s stays reachable", (_name, list, reachable) => {
    const all: string[] = [];
    const walk = (nodes: ReturnType<typeof buildPageTree>) =>
      nodes.forEach((n) => {
        all.push(n.page.id);
        walk(n.children);
      });
    walk(buildPageTree(list));
    expect(all.sort()).toEqual(reachable);
  });
});

describe("visible rows", () => {
  const tree = buildPageTree(pages);

  it("shows children of expanded pages only, with depth, parent and place among siblings", () => {
    expect(ids(visibleRows(tree, () => false))).toEqual(["c", "a", "b"]);
    const rows = visibleRows(tree, (id) => id === "a" || id === "a1");
    expect(ids(rows)).toEqual(["c", "a", "a1", "a1x", "a2", "b"]);
    expect(rows.map((r) => r.depth)).toEqual([0, 0, 1, 2, 1, 0]);
    const a1 = rows[2];
    expect(a1).toMatchObject({ parentId: "a", hasChildren: true, expanded: true, posInSet: 1, setSize: 2 });
    expect(rows[3]).toMatchObject({ hasChildren: false, expanded: false });
  });

  it("an expanded page without children is not marked expanded", () => {
    expect(visibleRows(tree, () => true).find((r) => r.page.id === "b")?.expanded).toBe(false);
  });
});

describe("keys in the tree", () => {
  const rows = visibleRows(buildPageTree(pages), (id) => id === "a");
  // rows: c, a, a1, a2, b  (a1 has a closed child)

  it.each([
    ["ArrowDown", "c", { type: "focus", id: "a" }],
    ["ArrowDown", "b", null],
    ["ArrowUp", "a1", { type: "focus", id: "a" }],
    ["ArrowUp", "c", null],
    ["Home", "a2", { type: "focus", id: "c" }],
    ["End", "c", { type: "focus", id: "b" }],
    ["ArrowRight", "a", { type: "focus", id: "a1" }],
    ["ArrowRight", "a1", { type: "expand", id: "a1" }],
    ["ArrowRight", "b", null],
    ["ArrowLeft", "a", { type: "collapse", id: "a" }],
    ["ArrowLeft", "a2", { type: "focus", id: "a" }],
    ["ArrowLeft", "b", null],
    ["Enter", "a2", { type: "open", id: "a2" }],
    ["F2", "a1", { type: "rename", id: "a1" }],
    ["Delete", "b", { type: "delete", id: "b" }],
    ["ContextMenu", "b", { type: "menu", id: "b" }],
    ["x", "b", null],
  ])("%s on %s", (key, current, action) => {
    expect(treeKeyAction(rows, current, key)).toEqual(action);
  });

  it("Shift+F10 opens the menu; F10 alone does nothing", () => {
    expect(treeKeyAction(rows, "a", "F10", true)).toEqual({ type: "menu", id: "a" });
    expect(treeKeyAction(rows, "a", "F10", false)).toBeNull();
  });

  it("without a focused row the arrows enter the tree at either end", () => {
    expect(treeKeyAction(rows, null, "ArrowDown")).toEqual({ type: "focus", id: "c" });
    expect(treeKeyAction(rows, "deleted", "ArrowUp")).toEqual({ type: "focus", id: "b" });
    expect(treeKeyAction(rows, null, "Enter")).toBeNull();
    expect(treeKeyAction([], null, "ArrowDown")).toBeNull();
  });
});

describe("parents, descendants and moves", () => {
  it("the parent chain runs from the top level down", () => {
    expect(ancestorsOf(pages, "a1x").map((p) => p.id)).toEqual(["a", "a1"]);
    expect(ancestorsOf(pages, "c")).toEqual([]);
  });

  it("descendants and move targets leave out the page and everything below it", () => {
    expect([...descendantIds(pages, "a")].sort()).toEqual(["a1", "a1x", "a2"]);
    expect(moveTargets(pages, "a1").map((t) => [t.page.id, t.depth])).toEqual([
      ["c", 0],
      ["a", 0],
      ["a2", 1],
      ["b", 0],
    ]);
  });

  it("a move to the top level asks for clear_parent, never a null parent_id", () => {
    const patch = movePatch(pages, "a1", null);
    expect(patch).toEqual({ clear_parent: true, position: 3 });
    expect(patch).not.toHaveProperty("parent_id");
  });

  it("a move under another page puts it last among its new siblings", () => {
    expect(movePatch(pages, "b", "a")).toEqual({ parent_id: "a", position: 6 });
    expect(movePatch(pages, "a1", "b")).toEqual({ parent_id: "b", position: 1 });
  });

  it.each([
    ["under its own parent", "a1", "a"],
    ["under itself", "a", "a"],
    ["under its own child", "a", "a1x"],
    ["to the top level when already there", "b", null],
    ["of a page that is not listed", "nope", "a"],
  ])("a move %s changes nothing", (_name, id, parent) => {
    expect(movePatch(pages, id, parent)).toBeNull();
  });
});
