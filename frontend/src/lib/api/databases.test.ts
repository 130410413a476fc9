// The database operations against the local workspace server: the records it answers, the ids the replay
// sends, stale updates, missing entities and row queries.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { ApiClient } from "./client";
import { HttpError } from "./errors";
import type { DatabaseRecord } from "./types";

let server: TestServer;
let client: ApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  client = new ApiClient({ baseUrl: server.url });
  await client.login("ada@example.com", "password123");
});

const post = <T>(path: string, body: unknown) =>
  client.request<T>(path, { method: "POST", body: JSON.stringify(body) });
const patch = <T>(path: string, body: unknown) =>
  client.request<T>(path, { method: "PATCH", body: JSON.stringify(body) });
/** A PATCH as Grace, the workspace's other member. */
async function patchAs<T = unknown>(token: string, path: string, body: unknown): Promise<T> {
  const response = await fetch(`${server.url}${path}`, {
    method: "PATCH",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  expect(response.status).toBe(200);
  return (await response.json()) as T;
}
async function graceToken(): Promise<string> {
  const response = await fetch(`${server.url}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: "grace@example.com", password: "password123" }),
  });
  return ((await response.json()) as { access_token: string }).access_token;
}
const statusOf = (promise: Promise<unknown>) =>
  promise.then(
    () => 200,
    (error: unknown) => (error instanceof HttpError ? error.status : -1),
  );

describe("databases", () => {
  it("creates a database page with its Name property and default view, listed with the workspace's pages", async () => {
    const db = await client.createDatabase("ws-1", "Tasks");
    expect(db).toMatchObject({ workspace_id: "ws-1", title: "Tasks", created_by: "u-ada" });
    expect(db.properties).toEqual([
      {
        id: expect.any(String),
        database_id: db.id,
        name: "Name",
        type: "text",
        config: {},
        position: 0,
        created_at: db.created_at,
      },
    ]);
    expect(db.views).toEqual([
      expect.objectContaining({
        name: "Default view",
        type: "table",
        position: 0,
        config: { filters: [], sorts: [], visible_properties: [db.properties[0].id] },
      }),
    ]);
    const pages = await client.listPages("ws-1");
    expect(pages.find((p) => p.id === db.page_id)).toMatchObject({
      page_type: "database",
      title: "Tasks",
      cover_image: "",
    });
    expect(await client.getDatabaseByPage(db.page_id)).toEqual(db);
    expect(await client.listDatabases("ws-1")).toEqual([db]);
  });

  it("takes the ids a replay sends, and refuses ids already taken", async () => {
    const body = {
      id: "db-1",
      page_id: "page-db-1",
      title: "Offline",
      parent_id: "p-1",
      name_property_id: "prop-name",
      default_view_id: "view-default",
    };
    const db = await post<DatabaseRecord>("/api/v1/workspaces/ws-1/databases", body);
    expect(db).toMatchObject({ id: "db-1", page_id: "page-db-1" });
    expect(db.properties[0].id).toBe("prop-name");
    expect(db.views[0].id).toBe("view-default");
    expect((await client.getPage("page-db-1")).parent_id).toBe("p-1");
    expect(await statusOf(post("/api/v1/workspaces/ws-1/databases", body))).toBe(409);

    const row = await post<{ id: string }>("/api/v1/databases/db-1/rows", { id: "row-1", cells: { "prop-name": "A" } });
    expect(row.id).toBe("row-1");
    expect(await statusOf(post("/api/v1/databases/db-1/rows", { id: "row-1", cells: {} }))).toBe(409);
    const property = await post<{ id: string }>("/api/v1/databases/db-1/properties", {
      id: "prop-2",
      name: "Done",
      type: "checkbox",
      config: {},
    });
    expect(property.id).toBe("prop-2");
    const view = await post<{ id: string }>("/api/v1/databases/db-1/views", {
      id: "view-2",
      name: "Board",
      type: "board",
      config: {},
    });
    expect(view.id).toBe("view-2");
  });

  it("follows the page: its title, and gone when the page is deleted", async () => {
    const db = await client.createDatabase("ws-1", "Tasks");
    await client.updatePage(db.page_id, { title: "Chores" });
    expect((await client.getDatabase(db.id)).title).toBe("Chores");
    await client.deletePage(db.page_id);
    expect(await statusOf(client.getDatabase(db.id))).toBe(404);
    expect(await client.listDatabases("ws-1")).toEqual([]);
  });
});

describe("rows", () => {
  let db: DatabaseRecord;
  let name: string;
  beforeEach(async () => {
    db = await client.createDatabase("ws-1", "Tasks");
    name = db.properties[0].id;
  });

  it("creates rows one position above the highest, merges cells on PATCH and moves a row by its position", async () => {
    const a = await client.createRow(db.id, { [name]: "A" });
    const b = await client.createRow(db.id);
    expect([a.position, b.position]).toEqual([1, 2]);
    expect(b.cells).toEqual({});
    await client.updateRow(db.id, a.id, {}, 5);
    const c = await client.createRow(db.id, { [name]: "C" });
    expect(c.position).toBe(6);
    const updated = await client.updateRow(db.id, a.id, { done: true });
    expect(updated.cells).toEqual({ [name]: "A", done: true });
    expect(Date.parse(updated.updated_at)).toBeGreaterThanOrEqual(Date.parse(a.updated_at));
    expect((await client.listRows(db.id)).map((r) => r.id)).toEqual([b.id, a.id, c.id]);
  });

  // Between the row version the sender saw and its PATCH, who changed what; then what the PATCH sets.
  it.each([
    ["the sender itself changed the cell", 200, "ada", { name: "Earlier" }, { name: "Mine" }],
    ["another user changed the same cell", 409, "grace", { name: "Theirs" }, { name: "Mine" }],
    ["another user changed another cell", 200, "grace", { note: "Theirs" }, { name: "Mine" }],
    [
      "another user changed another cell, the sender both",
      409,
      "grace",
      { note: "Theirs" },
      { name: "Mine", note: "Mine" },
    ],
    ["another user wrote the cell's own value again", 200, "grace", { name: "A" }, { name: "Mine" }],
    ["nobody changed it", 200, null, {}, { name: "Mine" }],
  ] as const)("a row PATCH based on an older version when %s answers %i", async (_label, status, who, theirs, mine) => {
    const note = (await client.createProperty(db.id, { name: "Note", type: "text" })).id;
    const ids: Record<string, string> = { name, note };
    const cells = (fields: Record<string, string>) =>
      Object.fromEntries(Object.entries(fields).map(([k, v]) => [ids[k], v]));
    const row = await client.createRow(db.id, { [name]: "A" });
    const path = `/api/v1/databases/${db.id}/rows/${row.id}`;
    if (who === "ada") await patch(path, { cells: cells(theirs) });
    if (who === "grace") await patchAs(await graceToken(), path, { cells: cells(theirs) });
    expect(await statusOf(patch(path, { cells: cells(mine), base_updated_at: row.updated_at }))).toBe(status);
    const stored = (await client.listRows(db.id))[0].cells;
    expect(stored).toEqual({ [name]: "A", ...cells(theirs), ...(status === 200 ? cells(mine) : {}) });
  });

  it("a row PATCH based on a version that saw the other user's change, or without a base, applies", async () => {
    const row = await client.createRow(db.id, { [name]: "A" });
    const path = `/api/v1/databases/${db.id}/rows/${row.id}`;
    const theirs = await patchAs<{ updated_at: string }>(await graceToken(), path, { cells: { [name]: "Theirs" } });
    expect(await statusOf(patch(path, { cells: { [name]: "Seen" }, base_updated_at: theirs.updated_at }))).toBe(200);
    await patchAs(await graceToken(), path, { position: 7 });
    expect(await statusOf(patch(path, { position: 2, base_updated_at: theirs.updated_at }))).toBe(409);
    // The cell was last changed by the sender itself: even a very old base applies.
    expect(await statusOf(patch(path, { cells: { [name]: "own" }, base_updated_at: "2000-01-01T00:00:00Z" }))).toBe(
      200,
    );
    await patch(path, { cells: { [name]: "forced" } });
    expect((await client.listRows(db.id))[0].cells).toEqual({ [name]: "forced" });
  });

  it("answers 404 to deletes and updates of missing rows, properties and views", async () => {
    const row = await client.createRow(db.id);
    await client.deleteRow(db.id, row.id);
    expect(await statusOf(client.deleteRow(db.id, row.id))).toBe(404);
    expect(await statusOf(client.updateRow(db.id, row.id, {}))).toBe(404);
    expect(await statusOf(client.deleteProperty(db.id, "nope"))).toBe(404);
    expect(await statusOf(client.deleteView(db.id, "nope"))).toBe(404);
    expect(await statusOf(client.listRows("no-such-db"))).toBe(404);
  });

  it("filters and sorts a row list by its query", async () => {
    const count = (await client.createProperty(db.id, { name: "Count", type: "number" })).id;
    await client.createRow(db.id, { [name]: "beta", [count]: 10 });
    await client.createRow(db.id, { [name]: "Alpha", [count]: 2 });
    await client.createRow(db.id, { [name]: "gamma" });
    const names = async (options: Parameters<ApiClient["listRows"]>[1]) =>
      (await client.listRows(db.id, options)).map((r) => r.cells[name]);
    expect(await names({ sorts: [{ property_id: count, direction: "desc" }] })).toEqual(["beta", "Alpha", "gamma"]);
    expect(await names({ filters: [{ property_id: count, operator: "gt", value: 5 }] })).toEqual(["beta"]);
    expect(
      await names({
        filters: [
          { property_id: name, operator: "contains", value: "AL" },
          { property_id: count, operator: "is_empty" },
        ],
        filterOp: "or",
      }),
    ).toEqual(["Alpha", "gamma"]);
  });
});

describe("properties and views", () => {
  it("renames, retypes, reconfigures, reorders and deletes, keeping the database's updated_at current", async () => {
    const db = await client.createDatabase("ws-1", "Tasks");
    const status = await client.createProperty(db.id, { name: "Status", type: "text" });
    expect(status.position).toBe(1);
    const options = { options: [{ id: "o1", name: "Done", color: "green" }] };
    expect(await client.updateProperty(db.id, status.id, { type: "select", config: options })).toMatchObject({
      name: "Status",
      type: "select",
      config: options,
    });
    await client.reorderProperties(db.id, [status.id, db.properties[0].id]);
    const after = await client.getDatabase(db.id);
    expect(after.properties.map((p) => p.name)).toEqual(["Status", "Name"]);
    expect(Date.parse(after.updated_at)).toBeGreaterThanOrEqual(Date.parse(db.updated_at));

    const view = await client.createView(db.id, { name: "Open", type: "table", config: { filters: [], sorts: [] } });
    const renamed = await client.updateView(db.id, view.id, { name: "Open tasks" });
    expect(renamed).toMatchObject({ name: "Open tasks", type: "table", position: 1 });
    await client.deleteView(db.id, view.id);
    await client.deleteProperty(db.id, status.id);
    expect(await client.getDatabase(db.id)).toMatchObject({
      properties: [{ name: "Name" }],
      views: [{ name: "Default view" }],
    });
  });
});
