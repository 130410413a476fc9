// The workspace end to end, as a user drives the real window: sign in; create a page, a child page and a
// database (two columns, three rows); rename, move and favourite pages. Then the server goes away: rename
// a page, edit two cells, add a row, create a page, remove a favourite. The program restarts while the
// server is still down and shows all of it from the local cache. The server comes back: the engine's
// next cycles replay every change to it, the queue empties and the status dot reads "All synced".
import assert from "node:assert/strict";
import { copyFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  invoke,
  newDirs,
  programLog,
  outputDir,
  screenshot,
  signIn,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";
import {
  TREE_ITEM,
  addRow,
  contextMenu,
  editCell,
  fillInventory,
  newPageTitled,
  renameInTree,
  shownCells,
  treeTitles,
  until,
} from "./steps.mjs";

const OFFLINE = "You are offline. Changes will sync automatically when you reconnect.";
// Two of the sync engine's 15 s cycles, and room for a loaded machine.
const SYNC_DEADLINE = 90_000;

/** The names of the sidebar's favorites (links in the Favorites section). */
const favoriteLinks = () => {
  const nodes = ui.nodes();
  const heading = nodes.findIndex((n) => n.role === "push button" && n.name === "Favorites");
  if (heading < 0) return [];
  const end = nodes.findIndex((n, i) => i > heading && n.role === "heading" && n.name === "Pages");
  return nodes
    .slice(heading + 1, end < 0 ? undefined : end)
    .filter((n) => n.role === "link")
    .map((n) => n.name);
};

export default async function acceptance() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let serverUp = true;
  let program;
  const local = (cmd, args = {}) => {
    const [answer] = invoke(dirs, [{ cmd, args }]);
    assert.ok(answer && "ok" in answer, `${cmd} answered ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  const serverPage = (title) => server.data.pages.find((p) => p.title === title);
  const step = (name) => screenshot(`window-acceptance-${name}`);
  try {
    program = startProgram(dirs);
    await signIn();
    step("1-signed-in");

    // A page, a child page inside it.
    await ui.action("push button", "New page");
    await newPageTitled("Plans");
    await contextMenu("Plans", "Add a page inside");
    await newPageTitled("Draft");

    // A database from the sidebar's add menu, named on its own screen, with two columns and three rows.
    await ui.click("combo box", "Add a page or database");
    await ui.waitForNode("menu item", "New database");
    await ui.action("menu item", "New database");
    await ui.waitForText("No rows yet. Add the first one.");
    await ui.focus("entry", "Page title");
    ui.key("ctrl+a");
    ui.type("Inventory");
    ui.key("Return");
    await ui.waitForNode(TREE_ITEM, "Inventory");
    await fillInventory();
    step("2-database");

    // Rename the child page, move "Meeting notes" under "Plans", favourite two pages (one from its own
    // screen, one from the tree).
    await renameInTree("Draft", "Roadmap");
    await contextMenu("Meeting notes", "Move to…");
    await ui.click("list item", "Plans");
    await ui.waitForText("“Meeting notes” moved into “Plans”.");
    await ui.click(TREE_ITEM, "Plans");
    await ui.waitForNode("toggle button", "Add to favorites");
    await ui.action("toggle button", "Add to favorites");
    await ui.waitForNode("toggle button", "Remove from favorites");
    await contextMenu("Getting started", "Add to favorites");
    await waitFor("two favorites in the sidebar", () => favoriteLinks().length === 2);
    step("3-online");

    // The server holds all of it, and so does the local cache.
    const plans = serverPage("Plans");
    // A database's title is its page's.
    const db = server.data.databases.find((d) => d.page_id === serverPage("Inventory")?.id);
    await waitFor("the online work on the server", () => {
      const rows = server.data.rows.filter((r) => r.database_id === db?.id);
      return (
        serverPage("Roadmap")?.parent_id === plans?.id &&
        serverPage("Meeting notes")?.parent_id === plans?.id &&
        db?.properties.length === 3 &&
        rows.length === 3 &&
        server.data.favorites.filter((f) => f.user_id === "u-ada").length === 2
      );
    });
    const [nameCol, qtyCol, noteCol] = db.properties.map((p) => p.id);
    await waitFor("the pages, rows and favorites in the local cache", () => {
      const pages = local("get_cached_page_summaries", { workspace_id: "ws-1" });
      return (
        ["Getting started", "Plans", "Roadmap", "Meeting notes", "Inventory"].every((t) =>
          pages.some((p) => p.title === t),
        ) &&
        local("get_cached_database_rows", { database_id: db.id }).length === 3 &&
        local("get_cached_favorites").length === 2
      );
    });

    // Offline: the server is gone. Every change becomes a local edit with its queue entry.
    await server.close();
    serverUp = false;
    await renameInTree("Getting started", "Start here");
    await ui.waitForText(OFFLINE);
    await ui.click(TREE_ITEM, "Inventory");
    await ui.waitForText("3 rows");
    await editCell("3", "Qty, row 1", "4");
    await editCell("Pears", "Name, row 2", "Ripe pears");
    await addRow(4, "Quince");
    await ui.waitForText("4 rows");
    await ui.action("push button", "New page");
    await newPageTitled("Written offline");
    await contextMenu("Plans", "Remove from favorites", "link");
    await waitFor("one favorite left", () => JSON.stringify(favoriteLinks()) === JSON.stringify(["Start here"]));
    step("4-offline-edits");
    const queued = local("get_sync_queue_entries").map((e) => e.operation);
    for (const op of ["updatePage", "updateRow", "createRow", "createPage", "removeFavorite"])
      assert.ok(queued.includes(op), `${op} is queued (the queue holds ${JSON.stringify(queued)})`);

    // Restart while the server is still down: everything above comes from the local cache.
    await stopProgram(program);
    program = startProgram(dirs);
    await ui.waitForText(OFFLINE);
    await ui.waitForNode(TREE_ITEM, "Written offline");
    // The tree keeps its branches open across the restart; open "Plans" if it is closed.
    if (!ui.find(TREE_ITEM, "Roadmap")) {
      await ui.focus(TREE_ITEM, "Plans");
      ui.key("Right");
    }
    await ui.waitForNode(TREE_ITEM, "Roadmap");
    const titles = treeTitles();
    for (const title of ["Start here", "Plans", "Roadmap", "Meeting notes", "Inventory", "Written offline"])
      assert.ok(titles.includes(title), `the tree shows "${title}" (it shows ${JSON.stringify(titles)})`);
    for (const gone of ["Getting started", "Draft"])
      assert.ok(!titles.includes(gone), `"${gone}" is gone from the tree`);
    // Both sit inside "Plans": closing its branch hides them.
    await ui.focus(TREE_ITEM, "Plans");
    ui.key("Left");
    await waitFor(
      "the branch of Plans closed",
      () => !ui.find(TREE_ITEM, "Roadmap") && !ui.find(TREE_ITEM, "Meeting notes"),
    );
    ui.key("Right");
    await ui.waitForNode(TREE_ITEM, "Meeting notes");
    assert.deepEqual(favoriteLinks(), ["Start here"]);
    step("5-restarted-offline-tree");
    await ui.click(TREE_ITEM, "Inventory");
    await ui.waitForText("4 rows");
    const cells = shownCells();
    for (const text of ["Apples", "4", "Ripe pears", "5", "Plums", "7", "Quince"])
      assert.ok(cells.includes(text), `the table shows "${text}"`);
    for (const gone of ["3", "Pears"]) assert.ok(!cells.includes(gone), `"${gone}" is gone from the table`);
    step("6-restarted-offline-database");

    // The server is back: within the engine's next cycles every change reaches it.
    const back = Date.now();
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    serverUp = true;
    const serverRows = () =>
      server.data.rows
        .filter((r) => r.database_id === db.id)
        .sort((a, b) => a.position - b.position)
        .map((r) => [r.cells[nameCol] ?? null, r.cells[qtyCol] ?? null, r.cells[noteCol] ?? null]);
    const expectedRows = [
      ["Apples", 4, null],
      ["Ripe pears", 5, null],
      ["Plums", 7, null],
      ["Quince", null, null],
    ];
    const serverState = () => ({
      renamed: serverPage("Start here")?.id ?? null,
      // A top-level page: its parent is null; "missing" while the server has no such page.
      created: serverPage("Written offline") ? serverPage("Written offline").parent_id : "missing",
      rows: serverRows(),
      favorites: server.data.favorites.filter((f) => f.user_id === "u-ada").map((f) => f.page_id),
    });
    try {
      await until(
        "every offline change on the server",
        serverState,
        { renamed: "p-1", created: null, rows: expectedRows, favorites: ["p-1"] },
        SYNC_DEADLINE,
      );
    } finally {
      console.log(`  offline changes on the server ${((Date.now() - back) / 1000).toFixed(1)} s after it came back`);
    }
    assert.equal(serverPage("Getting started"), undefined);
    assert.equal(serverPage("Roadmap").parent_id, plans.id);
    assert.equal(serverPage("Meeting notes").parent_id, plans.id);
    await waitFor(
      "an empty queue",
      () => local("get_sync_queue_count") === 0 && local("get_sync_queue_entries").length === 0,
      SYNC_DEADLINE,
    );
    await ui.waitForGone(OFFLINE, SYNC_DEADLINE);
    await ui.waitForNode("push button", "All synced", SYNC_DEADLINE);
    console.log(`  "All synced" ${((Date.now() - back) / 1000).toFixed(1)} s after the server came back`);
    step("7-synced");
  } catch (error) {
    // What the window showed and what the accessibility bus reported when the scenario failed.
    screenshot("window-acceptance-failed");
    writeFileSync(join(outputDir, "window-acceptance-failed.json"), JSON.stringify(ui.nodes(), null, 1));
    const queue = invoke(dirs, [
      { cmd: "get_sync_queue_entries", args: {} },
      { cmd: "get_failed_sync_entries", args: {} },
    ]);
    writeFileSync(join(outputDir, "window-acceptance-failed-queue.json"), JSON.stringify(queue, null, 1));
    writeFileSync(
      join(outputDir, "window-acceptance-failed-server-log.json"),
      JSON.stringify(server.log.slice(-80), null, 1),
    );
    const log = programLog(dirs);
    if (log) copyFileSync(log, join(outputDir, "window-acceptance-failed-program.log"));
    throw error;
  } finally {
    await stopProgram(program);
    if (serverUp) await server.close();
    dirs.remove();
  }
}
