// Offline work in the real window, as a table of cases: an edit (rename, cell, page text, image) made while
// the server is away, then how the offline stretch ends (a restart, a kill -9, the server answering 503,
// 409 or 400 to the replay), and whether another user changed the same item meanwhile. Each case says
// where its edit must end: on the server, merged with the other user's change, or in the sync panel
// (conflicted or failed); and no conflict is shown for what nobody else changed.
//
// One server, one sign-in, three offline stretches sharing their restarts:
//   A  restart while the server is away, nobody else changes anything. The user types in a page online,
//      loses the server, renames the page, types more, pastes a picture, leaves the page; the sign-out
//      warning counts the page's unsent text (cancelled). After a restart (the tree shows the new title)
//      the server comes back and, without the page being opened, the title, the words and the picture
//      (uploaded first: a collaborator never sees a device-only address) reach the server, the queue
//      empties and no conflict shows.
//   B  kill -9, another user changed the same items: page renames and a cell conflict (panel); the page
//      text and a picture merge with the other user's words. The program restarts offline with every edit,
//      the page opens from its local store and takes more words. "Overwrite server" and "Keep server
//      version" settle two conflicts online; reopening the page shows the merge banner naming the other
//      user, and "Restore my offline copy" brings the offline version back.
//   C  injected answers, nobody else: a rename answered 503 once (delivered next cycle), one answered 409
//      (panel, kept as the server's version), a creation and a cell answered 400 (panel: Discard removes
//      the page, Retry delivers the cell), an upload answered 400 (panel), page text while the
//      collaboration service answers 503 (unsent until it answers). Before it, a restart while the server
//      is away: the two conflicts left from B are settled offline, "Keep server version" showing the
//      server's title at once and "Overwrite server" sending the local value once the server is back.
// At the end nothing is unsent, and signing out asks nothing.
//
// Renames and cells other than the first of each are made through the harness on the window's own data
// folder: the same native commands the screens call offline (the screens' own paths are driven once
// each, and by the acceptance scenario).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { appendParagraph, connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { EDITOR, editorIsEditable, editorText, typeAtEnd } from "./editing.mjs";
import { ask, png } from "./fixtures.mjs";
import {
  invoke,
  newDirs,
  outputDir,
  pageWarnings,
  programLog,
  screenshot,
  signIn,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";
import { TREE_ITEM, renameInTree, treeTitles } from "./steps.mjs";

const OFFLINE = "You are offline. Changes will sync automatically when you reconnect.";
// Two of the sync engine's 15 s cycles, with room for a loaded machine.
const TWO_CYCLES = 90_000;
const LOCAL = "tamri-local://";
const DB = "db-stock";
const QTY = "prop-qty";
const NAME = "prop-name";

const PAGES = [
  ["pg-plans", "Plans"],
  ["pg-budget", "Budget"],
  ["pg-roadmap", "Roadmap"],
  ["pg-ideas", "Ideas"],
  ["pg-journal", "Journal"],
];
const ROWS = [
  ["row-apples", "Apples", 3],
  ["row-pears", "Pears", 5],
  ["row-plums", "Plums", 7],
];

const STATUS = /^(All synced|\d+ changes syncing\.\.\.|Offline.*|Sync error)$/;
const DRAFT = "0b9e1d7a-3c2f-4e8b-a5d6-9f1c2b3a4e5d";
const WRITTEN = "7d2c8f40-5a1e-4c3b-9f6d-2e8a1b0c4d5e";
const REFUSED = "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";

export default async function offlineMatrix() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  const observers = [];
  const ok = (cmd, args = {}) => {
    const answer = ask(dirs, cmd, args);
    assert.ok(answer && "ok" in answer, `${cmd} answered ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  const step = (name) => screenshot(`window-offline-matrix-${name}`);
  const serverPage = (id) => server.data.pages.find((p) => p.id === id);
  const serverText = (id) => JSON.stringify(serverPage(id)?.content ?? null);
  const serverRow = (id) => server.data.rows.find((r) => r.id === id);
  const attention = () => ok("get_failed_sync_entries");
  const queued = () => ok("get_sync_queue_entries");
  const entryOf = (list, operation, entityId) =>
    list.find((e) => e.operation === operation && e.entity_id === entityId);
  const uploads = {}; // the temporary id of each picture pasted offline, by page

  // Where an edit stands now: in the panel (its entry failed or conflicted), still queued, on the server,
  // merged with another user's change, or lost.
  const inQueue = (entityType, entityId) => {
    const stuck = attention().find((e) => e.entity_type === entityType && e.entity_id === entityId);
    if (stuck) return `panel: ${stuck.status}`;
    return queued().some((e) => e.entity_type === entityType && e.entity_id === entityId) ? "queued" : null;
  };
  const where = {
    rename: (pageId, title) => () =>
      inQueue("page", pageId) ?? (serverPage(pageId)?.title === title ? "server" : "lost"),
    cell: (rowId, qty) => () => inQueue("row", rowId) ?? (serverRow(rowId)?.cells[QTY] === qty ? "server" : "lost"),
    text: (pageId, mine, theirs) => () => {
      const text = serverText(pageId);
      if (!text.includes(mine)) return "not on the server";
      return theirs ? (text.includes(theirs) ? "merged" : "theirs lost") : "server";
    },
    image: (pageId, theirs) => () => {
      const state = uploads[pageId] && inQueue("file", uploads[pageId]);
      if (state) return state;
      const text = serverText(pageId);
      const shown = server.data.files.some(
        (f) => f.filename.startsWith("pasted-") && text.includes(`/api/v1/files/${f.id}/content`),
      );
      if (!shown || text.includes(LOCAL)) return "not on the server";
      return theirs ? (text.includes(theirs) ? "merged" : "theirs lost") : "server";
    },
    upload: (tempId) => () =>
      inQueue("file", tempId) ?? (server.data.files.some((f) => f.filename === "refused.png") ? "server" : "lost"),
  };
  // The matrix: the edit, how its offline stretch ends, whether another user changed the same item, and
  // where the edit must end.
  const CASES = [
    // A: a restart while the server is away; nobody else changed anything
    {
      id: "A-rename",
      edit: "rename",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.rename("pg-plans", "Plans renamed offline"),
    },
    {
      id: "A-text",
      edit: "page text",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.text("pg-plans", "Plans body online words offline words"),
    },
    { id: "A-image", edit: "image", end: "restart", other: "nobody", expect: "server", read: where.image("pg-plans") },
    {
      id: "A-cell",
      edit: "cell",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.cell("row-apples", 4),
    },
    {
      id: "A-new-page",
      edit: "new page",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.rename(WRITTEN, "Written offline"),
    },
    // B: kill -9; another user changed the same items
    {
      id: "B-rename",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-budget", "Budget (mine)"),
    },
    {
      id: "B-rename-2",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-roadmap", "Roadmap (mine)"),
    },
    {
      id: "B-rename-3",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-ideas", "Ideas (mine)"),
    },
    {
      id: "B-cell",
      edit: "cell",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.cell("row-pears", 6),
    },
    {
      id: "B-text",
      edit: "page text",
      end: "kill -9",
      other: "same item",
      expect: "merged",
      read: where.text("pg-budget", "mine offline after restart", "Grace was here"),
    },
    {
      id: "B-image",
      edit: "image",
      end: "kill -9",
      other: "same item",
      expect: "merged",
      read: where.image("pg-budget", "Grace was here"),
    },
    // C: injected answers to the replay; nobody else changed anything
    {
      id: "C-rename-503",
      edit: "rename",
      end: "503",
      other: "nobody",
      expect: "server",
      read: where.rename("p-2", "Minutes"),
    },
    {
      id: "C-rename-409",
      edit: "rename",
      end: "409",
      other: "nobody",
      expect: "panel: conflict",
      read: where.rename("p-1", "Start here"),
    },
    {
      id: "C-new-page-400",
      edit: "new page",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.rename(DRAFT, "Draft"),
    },
    {
      id: "C-cell-400",
      edit: "cell",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.cell("row-plums", 8),
    },
    {
      id: "C-image-400",
      edit: "image",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.upload(REFUSED),
    },
    {
      id: "C-text-503",
      edit: "page text",
      end: "503",
      other: "nobody",
      expect: "server",
      read: where.text("pg-journal", "Journal body journal offline"),
    },
  ];
  const ended = new Map(); // case id -> where its edit ended, as read once its stretch was over
  /** Waits (two engine cycles) until every given case has ended where it must, and `also` holds; then
   *  records where each ended. */
  const settle = async (what, ids, also = () => true) => {
    const cases = CASES.filter((c) => ids.includes(c.id));
    try {
      await waitFor(what, () => cases.every((c) => c.read() === c.expect) && also(), TWO_CYCLES);
    } catch (error) {
      const off = cases.filter((c) => c.read() !== c.expect).map((c) => `${c.id} ${c.read()} (expected ${c.expect})`);
      throw new Error(`${error.message}: ${off.join("; ") || "the other conditions"}`);
    } finally {
      for (const c of cases) ended.set(c.id, c.read());
    }
  };
  const statusLabel = () => ui.nodes().find((n) => n.role === "push button" && STATUS.test(n.name))?.name ?? null;
  const down = async () => {
    await server.close();
  };
  const back = async () => {
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
  };
  /** Another user's collaboration client on a page's document, over a listener of its own. */
  const collaborator = async (base, pageId, token) => {
    const client = connectClient(base, pageId, token);
    observers.push(client);
    await client.synced;
    return client;
  };
  // Every state a page document took on the server, which is what its collaborators are sent: the pages
  // whose document ever showed a device-only address.
  const localShown = new Set();
  server.onCollabChange((pageId, document) => {
    if (JSON.stringify(document.getXmlFragment("default").toJSON()).includes(LOCAL)) localShown.add(pageId);
  });
  const api = async (base, token, method, path, body) => {
    const response = await fetch(`${base}/api/v1${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(response.ok, `${method} ${path} answered ${response.status}`);
    return response.status === 204 ? null : response.json();
  };
  const pasteImage = async (name, seed) => {
    const file = join(dirs.data, "..", name);
    writeFileSync(file, png(48, 32, seed));
    execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-i", file], { stdio: "ignore" });
    await ui.click(...EDITOR);
    ui.key("ctrl+End");
    ui.key("ctrl+v");
  };
  /** Types at the end of the open page's first line. */
  const typeAtEndOfFirstLine = async (text) => {
    await ui.click(...EDITOR);
    ui.key("ctrl+Home");
    ui.key("End");
    ui.type(text);
  };
  /** Opens the panel with the status dot (named `label`, a text or a pattern) unless it is open. */
  const openPanel = async (label) => {
    const dot = await ui.waitForNode("push button", label, TWO_CYCLES);
    if (!dot.states.includes("expanded")) await ui.action("push button", dot.name);
  };

  try {
    // The server's workspace: five pages, a database "Stock" with a number column and three rows.
    const ada = await signInToken("http://127.0.0.1:8080", "ada@example.com");
    const base = "http://127.0.0.1:8080";
    for (const [id, title] of PAGES)
      await api(base, ada, "POST", "/workspaces/ws-1/pages", {
        id,
        title,
        content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: `${title} body` }] }] },
      });
    await api(base, ada, "POST", "/workspaces/ws-1/databases", {
      id: DB,
      page_id: "pg-stock",
      title: "Stock",
      name_property_id: NAME,
      default_view_id: "view-stock",
    });
    await api(base, ada, "POST", `/databases/${DB}/properties`, { id: QTY, name: "Qty", type: "number", config: {} });
    for (const [id, name, qty] of ROWS)
      await api(base, ada, "POST", `/databases/${DB}/rows`, { id, cells: { [NAME]: name, [QTY]: qty } });

    program = startProgram(dirs);
    await signIn("ada@example.com", "password123", { role: TREE_ITEM, name: "Journal" });
    // The rows reach the local cache when the database is read.
    await ui.click(TREE_ITEM, "Stock");
    await ui.waitForText("3 rows");
    await waitFor(
      "the database rows in the local cache",
      () => ask(dirs, "get_cached_database_rows", { database_id: DB }).ok?.length === 3,
    );
    // Pages edited offline later are opened online once, so this device keeps their documents.
    for (const title of ["Budget", "Journal"]) {
      await ui.click(TREE_ITEM, title);
      await waitFor(`${title} editable`, () => editorIsEditable() && editorText().includes(`${title} body`));
    }

    // ---- A: restart while the server is away; nobody else changes anything ----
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

    await stopProgram(program);
    program = startProgram(dirs);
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

    // ---- B: kill -9; another user changes the same items meanwhile ----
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
    program.kill("SIGKILL");
    await waitFor("the program gone", () => program.exitCode !== null || program.signalCode !== null);

    program = startProgram(dirs);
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
    await ui.waitForText(
      "Grace Hopper also edited this page while you were offline. Both sets of changes were merged.",
    );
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

    // ---- C: a restart while the server is away, then injected answers; nobody else changes anything ----
    await ui.click(TREE_ITEM, "Journal");
    await waitFor("Journal open", () => editorText().includes("Journal body"));
    await down();
    await stopProgram(program);
    program = startProgram(dirs);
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

    // Where each edit ended, against the table.
    const report = CASES.map((c) => ({ ...c, ended: ended.get(c.id) ?? "unknown" }));
    console.table(
      report.map(({ id, edit, end, other, expect, ended: got }) => ({ id, edit, end, other, expect, ended: got })),
    );
    assert.deepEqual(
      report.filter((c) => c.ended !== c.expect).map((c) => `${c.id}: expected ${c.expect}, ended ${c.ended}`),
      [],
    );

    // Nothing is unsent any more: signing out asks nothing.
    await ui.action("push button", "Sign out");
    await ui.waitForText("Welcome back");
    assert.ok(!ui.has("have not reached the server yet"));
    step("C4-signed-out");
  } catch (error) {
    screenshot("window-offline-matrix-failed");
    writeFileSync(join(outputDir, "window-offline-matrix-failed.json"), JSON.stringify(ui.nodes(), null, 1));
    const queue = invoke(dirs, [
      { cmd: "get_sync_queue_entries", args: {} },
      { cmd: "get_failed_sync_entries", args: {} },
    ]);
    writeFileSync(join(outputDir, "window-offline-matrix-failed-queue.json"), JSON.stringify(queue, null, 1));
    writeFileSync(
      join(outputDir, "window-offline-matrix-failed-server-log.json"),
      JSON.stringify(server.log.slice(-120), null, 1),
    );
    const log = programLog(dirs);
    if (log) copyFileSync(log, join(outputDir, "window-offline-matrix-failed-program.log"));
    // What the run's own output keeps of it: the program's last warnings and the server's last requests.
    const warnings = log
      ? readFileSync(log, "utf8")
          .split("\n")
          .filter((line) => /WARN|ERROR|\[editor\]|\[sync\]/i.test(line))
      : [];
    console.error(
      `  the program's last warnings:\n${warnings
        .slice(-25)
        .map((line) => `    ${line.slice(0, 300)}`)
        .join("\n")}`,
    );
    console.error(pageWarnings());
    const requests = server.log
      .slice(-30)
      .map((r) => `    ${new Date(r.at).toISOString().slice(11, 23)} ${r.method} ${r.path}`);
    console.error(`  the server's last requests:\n${requests.join("\n")}`);
    throw error;
  } finally {
    for (const client of observers) client.destroy();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
