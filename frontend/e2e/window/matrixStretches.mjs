// The offline matrix's three stretches, each a run of what the user does while the server is away and how
// the stretch ends; they follow one another on one server and one sign-in, sharing their restarts. Each
// waits until its cases in the table stand where they must (`settle`).
import assert from "node:assert/strict";
import { appendParagraph, signInToken } from "../../devserver/collabClient.mjs";
import { editorIsEditable, editorText, typeAtEnd } from "./editing.mjs";
import { ask, png } from "./fixtures.mjs";
import { startProgram, stopProgram, ui, waitFor } from "./lib.mjs";
import { DB, DRAFT, LOCAL, OFFLINE, QTY, REFUSED, TWO_CYCLES, WRITTEN } from "./matrixWorld.mjs";
import { TREE_ITEM, renameInTree, treeTitles } from "./steps.mjs";

/** A: the user types in a page online, loses the server, renames the page, types more, pastes a picture
 *  and leaves the page; the sign-out warning counts the page's unsent text. After a restart while the server
 *  is away it comes back, and everything reaches it without the page being opened; nobody else changed
 *  anything, so no conflict shows. */
export async function stretchA(m) {
  const {
    ok,
    step,
    serverText,
    attention,
    queued,
    uploads,
    statusLabel,
    down,
    back,
    localShown,
    pasteImage,
    settle,
    dirs,
  } = m;
  await ui.click(TREE_ITEM, "Plans");
  await waitFor("Plans editable", () => editorIsEditable() && editorText().includes("Plans body"));
  await typeAtEnd(" online words");
  await waitFor("the words typed online on the server", () =>
    serverText("pg-plans").includes("Plans body online words"),
  );
  await ui.waitForText("Saved");
  await down();
  await ui.waitForText("Editing offline");
  await renameInTree("Plans", "Plans renamed offline");
  await ui.waitForText(OFFLINE);
  await typeAtEnd(" offline words");
  await ui.waitForText("Saved on this device");
  await pasteImage("plans.png", 21);
  await waitFor("the picture's pending upload", () => queued().some((e) => e.operation === "uploadFile"));
  uploads["pg-plans"] = queued().find((e) => e.operation === "uploadFile").entity_id;
  ok("update_row_locally", { database_id: DB, row_id: "row-apples", cells: { [QTY]: 4 }, position: null });
  ok("create_page_locally", {
    page_id: WRITTEN,
    workspace_id: "ws-1",
    title: "Written offline",
    icon: "",
    parent_id: null,
    created_by: "u-ada",
  });
  // Leave the page.
  await ui.click(TREE_ITEM, "Journal");
  await waitFor("Journal open", () => editorText().includes("Journal body"));
  step("A1-offline-edits");

  // Signing out warns about every unsent change: four queued ones and the page's text.
  assert.equal(queued().length, 4);
  await ui.action("push button", "Sign out");
  await ui.waitForText("5 changes made on this device have not reached the server yet.");
  step("A2-sign-out-warning");
  await ui.action("push button", "Cancel");
  await ui.waitForGone("5 changes made on this device have not reached the server yet.");
  assert.ok(ui.find(TREE_ITEM, "Plans renamed offline"), "still signed in");

  await stopProgram(m.program);
  m.program = startProgram(dirs);
  await ui.waitForText(OFFLINE);
  await ui.waitForNode(TREE_ITEM, "Plans renamed offline");
  assert.ok(!treeTitles().includes("Plans"), "the tree shows the new title after the restart");
  step("A3-restarted-offline");

  const backAt = Date.now();
  await back();
  const labels = new Set();
  await settle(
    "stretch A on the server without opening the page",
    ["A-rename", "A-text", "A-image", "A-cell", "A-new-page"],
    () => {
      const label = statusLabel();
      if (label) labels.add(label);
      return ok("get_sync_queue_count") === 0;
    },
  );
  console.log(`  stretch A on the server ${((Date.now() - backAt) / 1000).toFixed(1)} s after it came back`);
  await ui.waitForNode("push button", "All synced", TWO_CYCLES);
  assert.deepEqual(attention(), []);
  assert.ok(![...labels].includes("Sync error"), `no conflict was shown (${[...labels].join(", ")})`);
  assert.ok(!localShown.has("pg-plans"), "no collaborator was sent a device-only address");
  await ui.waitForNode(TREE_ITEM, "Written offline");
  step("A4-synced");
}

/** B: kill -9 while another user changes the same items; renames and a cell end in the panel, the page
 *  text and a picture merge. Two conflicts are settled online, and the merged page offers the offline copy
 *  back. */
export async function stretchB(m) {
  const {
    ok,
    step,
    serverPage,
    serverText,
    attention,
    queued,
    entryOf,
    uploads,
    down,
    back,
    collaborator,
    localShown,
    api,
    pasteImage,
    typeAtEndOfFirstLine,
    openPanel,
    settle,
    dirs,
    server,
  } = m;
  await down();
  await ui.click(TREE_ITEM, "Budget");
  await waitFor("Budget from its local store", () => editorIsEditable() && editorText().includes("Budget body"));
  await renameInTree("Budget", "Budget (mine)");
  await ui.waitForText(OFFLINE);
  await typeAtEnd(" mine offline");
  // The picture goes after the first line, which later words extend.
  await pasteImage("budget.png", 22);
  await waitFor("the second pending upload", () => queued().some((e) => e.operation === "uploadFile"));
  uploads["pg-budget"] = queued().find((e) => e.operation === "uploadFile").entity_id;
  await ui.waitForText("Saved on this device");
  ok("update_page_locally", { page_id: "pg-roadmap", params: { title: "Roadmap (mine)" } });
  ok("update_page_locally", { page_id: "pg-ideas", params: { title: "Ideas (mine)" } });
  ok("update_row_locally", { database_id: DB, row_id: "row-pears", cells: { [QTY]: 6 }, position: null });
  // Grace, on a listener of her own, renames the three pages, changes the same cell and writes in Budget.
  const graceSide = await server.listen(0);
  const graceToken = await signInToken(graceSide, "grace@example.com");
  for (const [id, title] of [
    ["pg-budget", "Budget (Grace)"],
    ["pg-roadmap", "Roadmap (Grace)"],
    ["pg-ideas", "Ideas (Grace)"],
  ])
    await api(graceSide, graceToken, "PATCH", `/pages/${id}`, { title });
  await api(graceSide, graceToken, "PATCH", `/databases/${DB}/rows/row-pears`, { cells: { [QTY]: 9 } });
  step("B1-before-kill");
  m.program.kill("SIGKILL");
  await waitFor("the program gone", () => m.program.exitCode !== null || m.program.signalCode !== null);

  m.program = startProgram(dirs);
  await ui.waitForText(OFFLINE);
  await ui.waitForNode(TREE_ITEM, "Budget (mine)");
  await ui.click(TREE_ITEM, "Budget (mine)");
  await waitFor(
    "Budget from its local store with every word",
    () => editorIsEditable() && editorText().includes("Budget body mine offline"),
  );
  await typeAtEndOfFirstLine(" after restart");
  await ui.waitForText("Saved on this device");
  assert.ok(!serverText("pg-budget").includes("mine offline"), "nothing reached the stopped server");
  step("B2-restarted-after-kill");
  // Meanwhile Grace writes in the page too.
  const budgetGrace = await collaborator(graceSide, "pg-budget", graceToken);
  appendParagraph(budgetGrace.doc, "Grace was here");
  await waitFor("Grace's words on the server", () => serverText("pg-budget").includes("Grace was here"));
  const budgetBack = Date.now();
  await back();
  await waitFor("Grace's words in the open page", () => editorText().includes("Grace was here"), TWO_CYCLES);
  await settle(
    "stretch B replayed",
    ["B-rename", "B-rename-2", "B-rename-3", "B-cell", "B-text", "B-image"],
    () => ok("get_sync_queue_count") === 0,
  );
  console.log(`  stretch B replayed ${((Date.now() - budgetBack) / 1000).toFixed(1)} s after the server came back`);
  assert.ok(!localShown.has("pg-budget"), "Grace was never sent a device-only address");
  await ui.waitForGone("You are offline.");

  // The panel lists the four conflicts; settle two of them online.
  await openPanel("Sync error");
  await ui.waitForText("4 changes need attention");
  await ui.waitForText("Edit page");
  await ui.waitForText("Edit row");
  step("B3-conflicts");
  // Entries are listed in queue order: Budget's rename first.
  await ui.action("push button", "Overwrite server");
  await waitFor("the local title on the server", () => serverPage("pg-budget").title === "Budget (mine)", TWO_CYCLES);
  const patches = server.log.filter((r) => r.method === "PATCH" && r.path === "/api/v1/pages/pg-budget");
  assert.deepEqual(
    patches.slice(-2).map((r) => "base_updated_at" in r.body),
    [true, false],
  );
  await waitFor("three left", () => attention().length === 3);
  const writesBefore = server.log.filter((r) => r.method !== "GET").length;
  await ui.action("push button", "Keep server version"); // Roadmap's, now first
  await waitFor("Roadmap's conflict settled", () => !entryOf(attention(), "updatePage", "pg-roadmap"));
  await waitFor(
    "the server's title in the cache",
    () => ok("get_cached_page", { page_id: "pg-roadmap" }).title === "Roadmap (Grace)",
  );
  await ui.waitForNode(TREE_ITEM, "Roadmap (Grace)");
  assert.equal(
    server.log.filter((r) => r.method !== "GET").length,
    writesBefore,
    "keeping the server's version sends nothing",
  );
  assert.equal(serverPage("pg-roadmap").title, "Roadmap (Grace)");
  await ui.waitForNode(TREE_ITEM, "Budget (mine)");
  ui.key("Escape");

  // Opened again, the page shows the merge banner naming Grace; the offline copy comes back on request.
  await ui.click(TREE_ITEM, "Journal");
  await waitFor("Journal open", () => editorText().includes("Journal body"));
  await ui.click(TREE_ITEM, "Budget (mine)");
  await ui.waitForText("Grace Hopper also edited this page while you were offline. Both sets of changes were merged.");
  step("B4-merge-banner");
  const copy = server.data.versions.find((v) => v.page_id === "pg-budget" && v.label === "offline-copy");
  assert.ok(copy && copy.author_id === "u-ada", "the offline copy is kept as a version");
  assert.ok(!JSON.stringify(copy.content).includes("Grace was here"));
  assert.ok(!JSON.stringify(copy.content).includes(LOCAL), "the kept copy shows the picture at its server address");
  await ui.action("push button", "Restore my offline copy");
  await ui.waitForText("Your offline copy was restored");
  await waitFor(
    "the offline copy in the window",
    () => !editorText().includes("Grace was here") && editorText().includes("after restart"),
  );
  await waitFor(
    "the offline copy on the server",
    () => !serverText("pg-budget").includes("Grace was here") && serverText("pg-budget").includes("after restart"),
  );
  assert.ok(!serverText("pg-budget").includes(LOCAL), "the restored copy holds no device-only address");
  assert.ok(!localShown.has("pg-budget"), "nor did any state of the page on the way");
  step("B5-restored");
}

/** C: a restart while the server is away settles B's two other conflicts offline; then the replay meets
 *  injected answers (503, 409, 400, and the collaboration service refusing), and the panel's actions
 *  settle what ended there; nobody else changed anything. */
export async function stretchC(m) {
  const {
    ok,
    step,
    serverPage,
    serverText,
    serverRow,
    attention,
    queued,
    entryOf,
    down,
    back,
    openPanel,
    settle,
    dirs,
    server,
    CASES,
  } = m;
  await ui.click(TREE_ITEM, "Journal");
  await waitFor("Journal open", () => editorText().includes("Journal body"));
  await down();
  await stopProgram(m.program);
  m.program = startProgram(dirs);
  await ui.waitForText(OFFLINE);
  // The versions kept above, not the dropped local title.
  await ui.waitForNode(TREE_ITEM, "Roadmap (Grace)");
  await ui.waitForNode(TREE_ITEM, "Budget (mine)");
  assert.ok(!treeTitles().includes("Roadmap (mine)"));
  // The two conflicts left from B, settled while offline.
  await openPanel(/^Offline/);
  // The counts come with the engine's first status of this run.
  await ui.waitForText("2 changes need attention", TWO_CYCLES);
  await ui.action("push button", "Keep server version"); // Ideas' rename: the server's title shows at once
  await ui.waitForNode(TREE_ITEM, "Ideas (Grace)");
  assert.ok(!treeTitles().includes("Ideas (mine)"));
  await waitFor("one left", () => attention().length === 1);
  await ui.action("push button", "Overwrite server"); // the cell of Pears: sent when the server is back
  await waitFor(
    "the cell's change pending again",
    () => attention().length === 0 && entryOf(queued(), "updateRow", "row-pears"),
  );
  ui.key("Escape");
  step("C1-settled-offline");

  ok("update_page_locally", { page_id: "p-2", params: { title: "Minutes" } });
  ok("update_page_locally", { page_id: "p-1", params: { title: "Start here" } });
  ok("create_page_locally", {
    page_id: DRAFT,
    workspace_id: "ws-1",
    title: "Draft",
    icon: "",
    parent_id: null,
    created_by: "u-ada",
  });
  ok("update_row_locally", { database_id: DB, row_id: "row-plums", cells: { [QTY]: 8 }, position: null });
  ok("save_pending_upload", {
    temp_id: REFUSED,
    data_base64: png(10, 10, 5).toString("base64"),
    filename: "refused.png",
    content_type: "image/png",
  });
  ok("enqueue_sync_entry", {
    operation: "uploadFile",
    entity_type: "file",
    entity_id: REFUSED,
    payload: JSON.stringify({
      workspace_id: "ws-1",
      temp_id: REFUSED,
      filename: "refused.png",
      content_type: "image/png",
    }),
  });
  await ui.click(TREE_ITEM, "Journal");
  await waitFor("Journal from its local store", () => editorIsEditable() && editorText().includes("Journal body"));
  await typeAtEnd(" journal offline");
  await ui.waitForText("Saved on this device");
  await ui.click(TREE_ITEM, "Stock");
  await ui.waitForText("3 rows");

  server.addRule({
    method: "PATCH",
    path: "/api/v1/pages/p-2",
    status: 503,
    body: { error: "Try again later" },
    times: 1,
  });
  server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", status: 409, body: { error: "Changed elsewhere" } });
  server.addRule({
    method: "POST",
    path: "/api/v1/workspaces/ws-1/pages",
    status: 400,
    body: { error: "Invalid page" },
  });
  server.addRule({
    method: "PATCH",
    path: `/api/v1/databases/${DB}/rows/row-plums`,
    status: 400,
    body: { error: "Bad cell" },
    times: 1,
  });
  server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", status: 400, body: { error: "Bad file" } });
  server.addRule({ method: "GET", path: "/collab", status: 503 });
  const cAt = Date.now();
  await back();
  await settle(
    "stretch C replayed",
    ["C-rename-503", "C-rename-409", "C-new-page-400", "C-cell-400", "C-image-400"],
    () => serverRow("row-pears").cells[QTY] === 6 && ok("get_sync_queue_count") === 0,
  );
  console.log(`  stretch C replayed ${((Date.now() - cAt) / 1000).toFixed(1)} s after the server came back`);
  assert.equal(serverPage("pg-ideas").title, "Ideas (Grace)");
  assert.equal(serverPage("p-1").title, "Getting started");
  // The page text waits while the collaboration service refuses it, counted as waiting to sync.
  assert.ok(!serverText("pg-journal").includes("journal offline"));
  await openPanel("Sync error");
  await ui.waitForText("4 changes need attention");
  await ui.waitForText("1 changes waiting to sync");
  await ui.waitForText("HTTP 400: Invalid page");
  await ui.waitForText("Create page");
  await ui.waitForText("HTTP 400: Bad cell");
  await ui.waitForText("Bad file");
  step("C2-injected-answers");
  assert.equal(CASES.find((c) => c.id === "C-text-503").read(), "not on the server");
  server.clearRules();
  await settle("the page text once the service answers", ["C-text-503"]);
  await ui.waitForGone("1 changes waiting to sync", TWO_CYCLES);

  // What the panel's actions do: keep the server's title, discard the refused creation with its page,
  // retry the cell, discard the refused upload.
  await ui.action("push button", "Keep server version"); // the rename of "Getting started"
  await waitFor("three left", () => attention().length === 3);
  await ui.action("push button", "Discard"); // the creation of "Draft"
  await waitFor(
    "the refused page gone",
    () => ask(dirs, "get_cached_page", { page_id: DRAFT }).err === "Query returned no rows",
  );
  await ui.action("push button", "Retry"); // the cell of Plums
  await waitFor("the retried cell on the server", () => serverRow("row-plums").cells[QTY] === 8, TWO_CYCLES);
  await ui.action("push button", "Discard"); // the refused upload
  await waitFor("nothing left", () => attention().length === 0 && ok("get_sync_queue_count") === 0);
  await ui.waitForNode("push button", "All synced", TWO_CYCLES);
  await ui.waitForNode(TREE_ITEM, "Getting started");
  assert.ok(!treeTitles().includes("Draft"));
  step("C3-settled");
}
