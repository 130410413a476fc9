// What a user does in the window, step by step, shared by the scenarios: pages in the tree (new, rename,
// context menu) and a database's table (columns, rows, cells). Each step waits for what the user would
// see when it is done.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { ui, waitFor } from "./lib.mjs";

export const TREE_ITEM = "tree item";

/** The page titles the tree shows, in order. */
export const treeTitles = () =>
  ui
    .nodes()
    .filter((n) => n.role === TREE_ITEM && n.states.includes("showing"))
    .map((n) => n.name);

/** Types the title of the page just created (its title field has the focus) and waits for it in the tree. */
export async function newPageTitled(title) {
  await waitFor("the title field to take the focus", () =>
    ui.nodes().some((n) => n.name === "Page title" && n.states.includes("focused")),
  );
  ui.type(title);
  ui.key("Return");
  await ui.waitForNode(TREE_ITEM, title);
}

/** Renames a page in the tree: F2 on its focused row, the new name over the old one, Enter. */
export async function renameInTree(from, to) {
  await ui.focus(TREE_ITEM, from);
  ui.key("F2");
  await ui.waitForNode("entry", "Page name");
  ui.key("ctrl+a");
  ui.type(to);
  ui.key("Return");
  await ui.waitForNode(TREE_ITEM, to);
}

/** Right-clicks a node (a tree row by default) and chooses `entry` from the app's own menu. */
export async function contextMenu(itemName, entry, role = TREE_ITEM) {
  await ui.click(role, itemName, 3);
  await ui.waitForNode("menu item", entry);
  await ui.action("menu item", entry);
}

/** The texts of the table's cells on screen, in document order. */
export const shownCells = () =>
  ui
    .nodes()
    .filter((n) => n.role === "table cell")
    .map((n) => n.text);

/** A real pointer click at the middle of the table cell showing `text`. */
export async function clickCell(text) {
  let cell = null;
  await waitFor(
    `a cell showing "${text}"`,
    () => (cell = ui.nodes().find((n) => n.role === "table cell" && n.text === text)),
  );
  execFileSync("xdotool", [
    "mousemove",
    String(Math.round(cell.x + cell.w / 2)),
    String(Math.round(cell.y + cell.h / 2)),
  ]);
  execFileSync("xdotool", ["click", "1"]);
}

/** Adds a column through the header's form; `typeKey` picks its type by the type list's first letter. */
export async function addColumn(name, typeKey) {
  await ui.click("combo box", "Add a column");
  // The form takes the focus with its proposed name selected: typing replaces it.
  await waitFor("the column form", () => ui.find("entry", "Column name")?.states.includes("focused"));
  ui.type(name);
  if (typeKey) {
    await ui.focus("combo box", "Type");
    ui.type(typeKey);
  }
  await ui.action("push button", "Add column");
  await ui.waitForNode("combo box", name);
}

/** Adds a row, names it in the editor that opens, then types its quantity one cell to the right. */
export async function addRow(index, name, qty) {
  await ui.action("push button", "New row");
  await waitFor(`the editor of row ${index}`, () => ui.find("entry", `Name, row ${index}`)?.states.includes("focused"));
  ui.type(name);
  ui.key("Return");
  await waitFor(`row ${index} named ${name}`, () => !ui.find("entry", `Name, row ${index}`) && ui.has(name));
  if (qty === undefined) return;
  ui.key("Right");
  ui.type(qty);
  ui.key("Return");
  await waitFor(`the quantity ${qty}`, () => ui.nodes().some((n) => n.role === "table cell" && n.text === qty));
}

/** Gives the open, empty database a number column "Qty", a text column "Note" and three rows of fruit. */
export async function fillInventory() {
  await addColumn("Qty", "N");
  await addColumn("Note");
  await addRow(1, "Apples", "3");
  await addRow(2, "Pears", "5");
  await addRow(3, "Plums", "7");
  await ui.waitForText("3 rows");
}

/** Edits the cell showing `from` (a click opens its editor, named `editor`) to `to`. */
export async function editCell(from, editor, to) {
  await clickCell(from);
  await ui.waitForNode("entry", editor);
  ui.key("ctrl+a");
  ui.type(to);
  ui.key("Return");
  await waitFor(`the cell "${to}"`, () => ui.nodes().some((n) => n.role === "table cell" && n.text === to));
}

/** Waits until `read` (sync or async) answers `expected`; on time-out fails with the difference. */
export async function until(what, read, expected, timeoutMs) {
  try {
    await waitFor(what, async () => JSON.stringify(await read()) === JSON.stringify(expected), timeoutMs);
  } catch {
    assert.deepEqual(await read(), expected, `timed out waiting for ${what}`);
  }
}
