// A database page in the real window: sign in, open a database, add three columns (one a select) and three
// rows, edit cells; then without the server edit two cells, make a select option from a cell and add a
// row; restart while the server is still down: the rows with the offline edits come from the local cache;
// with the server back the replay brings every change to the server. Last, the server's database records
// pass the native cache commands.
import assert from "node:assert/strict";
import { request } from "node:http";
import {
  invoke,
  newDirs,
  screenshot,
  signIn,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";
import { addColumn, addRow, clickCell, fillInventory, shownCells, until } from "./steps.mjs";

/**
 * The server's REST operations as Ada, for seeding and reading its state. Each call opens its own
 * connection: the server is closed and opened again during the scenario.
 */
async function serverApi() {
  const call = (method, path, body, token) =>
    new Promise((resolve, reject) => {
      const text = body === undefined ? undefined : JSON.stringify(body);
      const headers = { "Content-Type": "application/json" };
      if (token) headers.Authorization = `Bearer ${token}`;
      const req = request(`http://127.0.0.1:8080/api/v1${path}`, { method, headers, agent: false }, (res) => {
        let answer = "";
        res.setEncoding("utf8");
        res.on("data", (chunk) => (answer += chunk));
        res.on("end", () => resolve(res.statusCode === 204 ? null : JSON.parse(answer)));
      });
      req.on("error", reject);
      req.end(text);
    });
  const { access_token: token } = await call("POST", "/auth/login", {
    email: "ada@example.com",
    password: "password123",
  });
  return (method, path, body) => call(method, path, body, token);
}

export default async function databases() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  try {
    const api = await serverApi();
    const db = await api("POST", "/workspaces/ws-1/databases", { title: "Inventory" });
    const name = db.properties[0].id;
    program = startProgram(dirs);
    await signIn();
    await ui.waitForNode("link", "Inventory");
    await ui.action("link", "Inventory");
    await ui.waitForText("No rows yet. Add the first one.");

    // Two columns and three rows, online.
    await fillInventory();
    screenshot("window-database-online");
    // The columns reach the server in the order they were made (a slow answer may leave the last on its way).
    let props = [];
    await until(
      "the columns on the server",
      async () => (props = (await api("GET", `/databases/${db.id}`)).properties).map((p) => [p.name, p.type]),
      [
        ["Name", "text"],
        ["Qty", "number"],
        ["Note", "text"],
      ],
    );
    const [qty, note] = [props[1].id, props[2].id];
    // A select column, made online and never opened since: its options are made from its cells.
    await addColumn("Grade", "S");
    let grade;
    await waitFor("the select column on the server", async () => {
      grade = (await api("GET", `/databases/${db.id}`)).properties.find(
        (p) => p.name === "Grade" && p.type === "select",
      )?.id;
      return grade !== undefined;
    });
    const serverRows = async () =>
      Object.fromEntries(
        (await api("GET", `/databases/${db.id}/rows`)).map((r) => [
          r.cells[name],
          [r.cells[qty] ?? null, r.cells[note] ?? null],
        ]),
      );
    await until("the rows on the server", serverRows, { Apples: [3, null], Pears: [5, null], Plums: [7, null] });
    // The table and its rows reached the local cache.
    await waitFor("the cached rows", () => {
      const [answer] = invoke(dirs, [{ cmd: "get_cached_database_rows", args: { database_id: db.id } }]);
      return answer?.ok?.length === 3;
    });

    // The server goes away: two cells and a new row become local edits.
    await server.close();
    await clickCell("3");
    await ui.waitForNode("entry", "Qty, row 1");
    ui.type("4");
    ui.key("Return");
    // The write fails in transport and becomes a local edit with its queue entry.
    const queue = () => invoke(dirs, [{ cmd: "get_sync_queue_entries", args: {} }])[0].ok ?? [];
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await waitFor("the first local edit", () => queue().length === 1);
    ui.key("Down");
    ui.key("Right");
    ui.type("ripe");
    ui.key("Return");
    await waitFor("the note", () => ui.nodes().some((n) => n.role === "table cell" && n.text === "ripe"));
    // The option "Gold" made in the Grade cell beside it: the column's config, then the cell.
    ui.key("Right");
    ui.type("Gold");
    await ui.waitForText("Create “Gold”");
    ui.key("Return");
    await waitFor("the new option in its cell", () =>
      ui.nodes().some((n) => n.role === "table cell" && n.text === "Gold"),
    );
    await addRow(4, "Quince");
    screenshot("window-database-offline-edits");
    const entries = queue();
    const gold = JSON.parse(entries[2]?.payload ?? "{}").params?.config?.options?.[0];
    assert.equal(gold?.name, "Gold");
    assert.deepEqual(
      entries.map((e) => [e.operation, JSON.parse(e.payload).cells ?? JSON.parse(e.payload).params]),
      [
        ["updateRow", { [qty]: 4 }],
        ["updateRow", { [note]: "ripe" }],
        ["updateProperty", { config: { options: [gold] } }],
        ["updateRow", { [grade]: gold.id }],
        ["createRow", {}],
        ["updateRow", { [name]: "Quince" }],
      ],
    );

    // A restart while the server is still down: the rows with the offline edits, from the local cache.
    await stopProgram(program);
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.waitForNode("link", "Inventory");
    await ui.action("link", "Inventory");
    await ui.waitForText("Quince");
    await ui.waitForText("4 rows");
    const cells = shownCells();
    for (const text of ["Apples", "4", "Pears", "5", "ripe", "Gold", "Plums", "7", "Quince"])
      assert.ok(cells.includes(text), `${text} is shown`);
    assert.ok(!cells.includes("3"), "the old quantity is gone");
    screenshot("window-database-offline-restart");

    // The server is back: the replay brings every change to it and empties the queue.
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    await until(
      "the offline changes on the server",
      serverRows,
      { Apples: [4, null], Pears: [5, "ripe"], Plums: [7, null], Quince: [null, null] },
      60_000,
    );
    await waitFor("an empty queue", () => queue().length === 0, 30_000);
    const stored = await api("GET", `/databases/${db.id}`);
    assert.deepEqual(stored.properties.find((p) => p.id === grade).config, { options: [gold] });
    const pears = (await api("GET", `/databases/${db.id}/rows`)).find((r) => r.cells[name] === "Pears");
    assert.equal(pears.cells[grade], gold.id);
    await ui.waitForGone("You are offline.");
    await ui.waitForNode("push button", "All synced");
    screenshot("window-database-synced");

    // Every database record the server answers passes the native cache commands.
    const other = newDirs();
    try {
      const rows = await api("GET", `/databases/${db.id}/rows`);
      const answers = invoke(other, [
        { cmd: "cache_pages", args: { workspace_id: "ws-1", pages: await api("GET", "/workspaces/ws-1/pages") } },
        ...(await api("GET", "/workspaces/ws-1/databases")).map((database) => ({
          cmd: "cache_database",
          args: { database },
        })),
        { cmd: "cache_database", args: { database: await api("GET", `/pages/${db.page_id}/database`) } },
        { cmd: "cache_database_rows", args: { database_id: db.id, rows } },
        { cmd: "cache_database_row", args: { database_id: db.id, row: rows[0] } },
        { cmd: "get_cached_database_rows", args: { database_id: db.id } },
      ]);
      assert.deepEqual(
        answers.filter((a) => "err" in a),
        [],
      );
      assert.equal(answers.at(-1).ok.length, 4);
    } finally {
      other.remove();
    }
  } catch (error) {
    screenshot("window-database-failure");
    throw error;
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
