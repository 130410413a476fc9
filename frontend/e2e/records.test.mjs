// Every kind of record the local workspace server answers goes through the program's real cache commands
// (the tamri-invoke harness, one process) and must be accepted: the server stands in for the service in
// every other test, so a record the native readers refuse would leave the local cache empty there.
//   TAMRI_INVOKE_BIN=build/tamri-invoke node --test e2e/records.test.mjs
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createWorkspaceServer } from "../devserver/server.mjs";

const root = join(fileURLToPath(new URL(".", import.meta.url)), "..", "..");
const invokeBin = process.env.TAMRI_INVOKE_BIN ?? join(root, "build", "tamri-invoke");

let server;
let base;
let token;
let dataDir;

async function call(method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

async function get(path) {
  const answer = await call("GET", path);
  assert.equal(answer.status, 200, `GET ${path} answered ${answer.status}`);
  return answer.body;
}

/** Runs the invocations in one harness process; answers one {ok} or {err} per invocation, in order. */
function invokeAll(invocations) {
  const result = spawnSync(invokeBin, [], {
    input: invocations.map((i) => JSON.stringify(i)).join("\n") + "\n",
    env: { ...process.env, XDG_DATA_HOME: dataDir, TAMRI_SKIP_UPDATE_CHECK: "1" },
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(result.status, 0, `the harness ended with ${result.status}: ${result.stderr}`);
  return String(result.stdout)
    .split("\n")
    .filter((line) => line.startsWith("{"))
    .map((line) => JSON.parse(line))
    .filter((answer) => !("event" in answer));
}

before(async () => {
  assert.ok(existsSync(invokeBin), `the harness is not built: ${invokeBin}`);
  dataDir = mkdtempSync(join(tmpdir(), "tamri-records-"));
  server = createWorkspaceServer();
  base = await server.listen(0);
  const login = await call("POST", "/api/v1/auth/login", { email: "ada@example.com", password: "password123" });
  token = login.body.access_token;
});

after(async () => {
  await server.close();
  rmSync(dataDir, { recursive: true, force: true });
});

/** Makes sure the server holds a database with a row: through its own operations when it has them. */
async function ensureDatabase(workspaceId) {
  if ((await get(`/api/v1/workspaces/${workspaceId}/databases`)).length > 0) return;
  const created = await call("POST", `/api/v1/workspaces/${workspaceId}/databases`, { title: "Reading list" });
  if (created.status >= 200 && created.status < 300) {
    const database = created.body;
    const title = database.properties?.[0]?.id;
    await call("POST", `/api/v1/databases/${database.id}/rows`, { cells: title ? { [title]: "First" } : {} });
    return;
  }
  // A server without database operations still lists what its data holds.
  const at = "2026-01-03T00:00:00Z";
  server.data.databases.push({
    id: "db-planted",
    workspace_id: workspaceId,
    page_id: "p-1",
    title: "Planted",
    created_by: "u-ada",
    created_at: at,
    updated_at: at,
    properties: [
      {
        id: "prop-name",
        database_id: "db-planted",
        name: "Name",
        type: "text",
        config: {},
        position: 0,
        created_at: at,
      },
    ],
    views: [
      {
        id: "view-1",
        database_id: "db-planted",
        name: "Default view",
        type: "table",
        config: {},
        position: 0,
        created_by: "u-ada",
        created_at: at,
        updated_at: at,
      },
    ],
  });
}

describe("records of the local workspace server", () => {
  it("are all accepted by the native cache commands", async () => {
    const invocations = [];
    const cache = (cmd, args, what) => invocations.push({ cmd, args, what });

    // Writes first, so their answers (and the records they leave behind) are covered too.
    const created = await call("POST", "/api/v1/workspaces/ws-1/pages", { title: "Child", parent_id: "p-1" });
    assert.equal(created.status, 201);
    cache("cache_page", { page: created.body }, "a created page");
    const patched = await call("PATCH", `/api/v1/pages/${created.body.id}`, { title: "Renamed", icon: "📘" });
    cache("cache_page", { page: patched.body }, "an updated page");
    const favorite = await call("POST", "/api/v1/pages/p-2/favorite");
    assert.equal(favorite.status, 201);
    const workspace = await call("POST", "/api/v1/workspaces", { name: "Second workspace" });
    cache("cache_workspace", { workspace: workspace.body }, "a created workspace");
    await ensureDatabase("ws-1");

    cache("cache_user", { user: await get("/api/v1/me") }, "the user");
    const workspaces = await get("/api/v1/workspaces");
    cache("cache_workspaces", { workspaces }, "the workspaces");
    let databaseCount = 0;
    let rowCount = 0;
    for (const ws of workspaces) {
      cache("cache_workspace", { workspace: await get(`/api/v1/workspaces/${ws.id}`) }, `workspace ${ws.id}`);
      const pages = await get(`/api/v1/workspaces/${ws.id}/pages`);
      cache("cache_pages", { workspace_id: ws.id, pages }, `the pages of ${ws.id}`);
      cache(
        "cache_page_meta",
        { workspace_id: ws.id, summaries: await get(`/api/v1/workspaces/${ws.id}/pages/summary`) },
        `the summaries of ${ws.id}`,
      );
      for (const page of pages) {
        cache("cache_page", { page: await get(`/api/v1/pages/${page.id}`) }, `page ${page.id}`);
        if (page.page_type === "database") {
          const byPage = await call("GET", `/api/v1/pages/${page.id}/database`);
          if (byPage.status === 200)
            cache("cache_database", { database: byPage.body }, `the database of page ${page.id}`);
        }
      }
      for (const database of await get(`/api/v1/workspaces/${ws.id}/databases`)) {
        databaseCount += 1;
        cache("cache_database", { database }, `listed database ${database.id}`);
        const one = await call("GET", `/api/v1/databases/${database.id}`);
        if (one.status === 200) cache("cache_database", { database: one.body }, `database ${database.id}`);
        const rows = await call("GET", `/api/v1/databases/${database.id}/rows`);
        if (rows.status !== 200) continue;
        cache("cache_database_rows", { database_id: database.id, rows: rows.body }, `the rows of ${database.id}`);
        for (const row of rows.body) {
          rowCount += 1;
          cache("cache_database_row", { database_id: database.id, row }, `row ${row.id}`);
        }
      }
    }
    cache("cache_favorites", { favorites: await get("/api/v1/favorites") }, "the favorites");
    assert.ok(databaseCount > 0, "a database record was covered");

    const answers = invokeAll(invocations.map(({ cmd, args }) => ({ cmd, args })));
    assert.equal(answers.length, invocations.length, "one answer per invocation");
    const refused = answers
      .map((answer, i) => ("err" in answer ? `${invocations[i].cmd} (${invocations[i].what}): ${answer.err}` : null))
      .filter(Boolean);
    assert.deepEqual(refused, []);

    // What was cached reads back from the local database.
    const [pages, favorites, user, databases] = invokeAll([
      { cmd: "get_cached_pages", args: { workspace_id: "ws-1" } },
      { cmd: "get_cached_favorites", args: {} },
      { cmd: "get_cached_user", args: {} },
      { cmd: "get_cached_databases", args: { workspace_id: "ws-1" } },
    ]);
    assert.deepEqual(
      pages.ok.map((p) => p.title).sort(),
      (await get("/api/v1/workspaces/ws-1/pages")).map((p) => p.title).sort(),
    );
    assert.deepEqual(
      favorites.ok.map((f) => f.page_id),
      ["p-2"],
    );
    assert.equal(user.ok.email, "ada@example.com");
    assert.equal(databases.ok.length, databaseCount);
    if (rowCount > 0) {
      const [rows] = invokeAll([{ cmd: "get_cached_database_rows", args: { database_id: databases.ok[0].id } }]);
      assert.ok(rows.ok.length > 0, "the rows read back");
    }
  });
});
