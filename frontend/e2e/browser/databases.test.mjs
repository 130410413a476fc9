// Database pages in chromium: the table online (columns, rows, cells, reordering, views with filters and
// sorts) against the local workspace server, and offline, where every edit becomes the local edit and the
// queue entry the native side records, and reaches the server when the replay sends it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";
import {
  serverApi,
  eventually,
  engineCycle,
  grid,
  cell,
  columnNames,
  rowTexts,
  addColumn,
  addRow,
  openDatabase,
} from "./databaseHelpers.mjs";
describe("database table online", () => {
  it("adds columns and rows, edits cells by keyboard and pointer, reorders and deletes rows", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Tasks" });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Tasks");
    await page.getByText("No rows yet. Add the first one.").waitFor();
    assert.deepEqual(await columnNames(page), ["Name"]);
    assert.equal(await page.getByRole("tab", { name: "Default view" }).getAttribute("aria-selected"), "true");

    await addColumn(page, "Count", "Number");
    await addColumn(page, "Done", "Checkbox");
    await addColumn(page, "Due", "Date");
    assert.deepEqual(await columnNames(page), ["Name", "Count", "Done", "Due"]);
    await addRow(page, "Alpha");
    await addRow(page, "Beta");
    await addRow(page, "Gamma");

    // Keyboard: Tab from the name editor saves and moves to Count; typing starts an edit there.
    await cell(page, 1, 0).click();
    await page.getByRole("textbox", { name: "Name, row 1" }).fill("Alpha one");
    await page.keyboard.press("Tab");
    await page.keyboard.type("12,5");
    await page.keyboard.press("Enter");
    await cell(page, 1, 1).filter({ hasText: "12.5" }).waitFor();
    // An invalid number is refused in place and Escape leaves the old value.
    await page.keyboard.type("x");
    await page.getByRole("alert").filter({ hasText: "Enter a number." }).waitFor();
    await page.keyboard.press("Enter");
    assert.ok(
      await page.getByRole("textbox", { name: "Count, row 1" }).isVisible(),
      "Enter does not save an invalid number",
    );
    await page.keyboard.press("Escape");
    await cell(page, 1, 1).filter({ hasText: "12.5" }).waitFor();
    // Arrows move between cells; Space toggles a checkbox; the pointer toggles too.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Space");
    await cell(page, 2, 2).click();
    await cell(page, 3, 3).click();
    await page.getByLabel("Due, row 3").fill("2026-03-01");
    await page.getByLabel("Due, row 3").press("Enter");
    await cell(page, 3, 3).filter({ hasText: "2026" }).waitFor();

    const byName = async () => {
      const rows = await api.get(`/databases/${db.id}/rows`);
      const props = (await api.get(`/databases/${db.id}`)).properties;
      const id = (name) => props.find((p) => p.name === name).id;
      return Object.fromEntries(
        rows.map((r) => [
          r.cells[id("Name")],
          [r.cells[id("Count")] ?? null, r.cells[id("Done")] ?? null, r.cells[id("Due")] ?? null],
        ]),
      );
    };
    await eventually(async () => {
      await engineCycle(page);
      assert.deepEqual(await byName(), {
        "Alpha one": [12.5, true, null],
        Beta: [null, true, null],
        Gamma: [null, null, "2026-03-01"],
      });
    }).catch((error) => {
      console.log(page.consoleLines.join("\n"));
      console.log(
        JSON.stringify(
          h()
            .workspace.log.filter((r) => r.method !== "GET")
            .map((r) => [r.method, r.path, r.body, r.at]),
        ),
      );
      throw error;
    });

    // Move Gamma up twice with its menu, then delete Beta after confirming.
    await page.getByRole("button", { name: "Actions of row 3" }).click();
    const menu = page.getByRole("dialog", { name: "Actions of row 3" });
    await menu.getByRole("button", { name: "Move up" }).click();
    await page.getByRole("dialog", { name: "Actions of row 2" }).getByRole("button", { name: "Move up" }).click();
    await cell(page, 1, 0).filter({ hasText: "Gamma" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Actions of row 3" }).click();
    await page.getByRole("dialog", { name: "Actions of row 3" }).getByRole("button", { name: "Delete row" }).click();
    // Asked in the application's one confirmation dialog, as every deletion is.
    const question = page.getByRole("alertdialog", { name: "Delete row" });
    await question.getByText("Delete this row and all its values?").waitFor();
    await shot(page, "database-delete-row");
    await question.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByText("2 rows").waitFor();
    assert.deepEqual(
      (await rowTexts(page)).map((cells) => cells[0]),
      ["Gamma", "Alpha one"],
    );
    await eventually(async () =>
      assert.deepEqual(
        (await api.get(`/databases/${db.id}/rows`)).map((r) => r.cells[db.properties[0].id]),
        ["Gamma", "Alpha one"],
      ),
    );
    await shot(page, "database-online");
    await page.context().close();
  });

  it("renames, retypes and deletes columns; a text column turned into a select keeps its values as options", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Tasks" });
    const status = await api.post(`/databases/${db.id}/properties`, { name: "State", type: "text", config: {} });
    await api.post(`/databases/${db.id}/rows`, { cells: { [db.properties[0].id]: "One", [status.id]: "Open" } });
    await api.post(`/databases/${db.id}/rows`, { cells: { [db.properties[0].id]: "Two", [status.id]: "Closed" } });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Tasks");

    await grid(page).getByRole("button", { name: "State" }).click();
    const menu = page.getByRole("dialog", { name: "Options of the column State" });
    await menu.getByLabel("Column name").fill("Status");
    await menu.getByLabel("Column name").press("Enter");
    await page
      .getByRole("dialog", { name: "Options of the column Status" })
      .getByLabel("Type")
      .selectOption({ label: "Select" });
    await page.getByRole("dialog", { name: "Options of the column Status" }).getByText("Options").waitFor();
    await shot(page, "database-column-menu");
    await page.keyboard.press("Escape");
    await cell(page, 1, 1).locator(".db-option").filter({ hasText: "Open" }).waitFor();
    const stored = await eventually(async () => {
      const property = (await api.get(`/databases/${db.id}`)).properties.find((p) => p.id === status.id);
      assert.equal(property.type, "select");
      return property;
    });
    assert.equal(stored.name, "Status");
    assert.equal(stored.type, "select");
    assert.deepEqual(
      stored.config.options.map((o) => o.name),
      ["Open", "Closed"],
    );

    // Choose an option (the arrows browse the list) and save it with Enter: stored as the option's id.
    await cell(page, 2, 1).click();
    await page.getByRole("option", { name: "Closed" }).waitFor();
    assert.equal(await page.getByRole("option", { name: "Closed" }).getAttribute("aria-selected"), "true");
    await page.getByLabel("Status, row 2").press("ArrowUp");
    await page.getByLabel("Status, row 2").press("Enter");
    await cell(page, 2, 1).locator(".db-option").filter({ hasText: "Open" }).waitFor();
    const openId = stored.config.options.find((o) => o.name === "Open").id;
    const two = async () =>
      (await api.get(`/databases/${db.id}/rows`)).find((r) => r.cells[db.properties[0].id] === "Two");
    await eventually(async () => assert.equal((await two()).cells[status.id], openId));

    await grid(page).getByRole("button", { name: "Status" }).click();
    const statusMenu = page.getByRole("dialog", { name: "Options of the column Status" });
    await statusMenu.getByRole("button", { name: "Delete column" }).click();
    await page
      .getByRole("alertdialog", { name: "Delete column" })
      .getByRole("button", { name: "Delete", exact: true })
      .click();
    await grid(page).getByRole("button", { name: "Status" }).waitFor({ state: "detached" });
    await eventually(async () =>
      assert.deepEqual(
        (await api.get(`/databases/${db.id}`)).properties.map((p) => p.name),
        ["Name"],
      ),
    );
    await page.context().close();
  });

  it("views: add, rename, filter and sort a view over every row, switch back, and delete it", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Scores" });
    const name = db.properties[0].id;
    const score = await api.post(`/databases/${db.id}/properties`, { name: "Score", type: "number", config: {} });
    for (const [n, s] of [
      ["Ada", 3],
      ["Bob", 9],
      ["Cy", 5],
      ["Di", null],
    ])
      await api.post(`/databases/${db.id}/rows`, { cells: { [name]: n, [score.id]: s } });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Scores");
    await page.getByText("4 rows").waitFor();

    await page.getByRole("button", { name: "New view" }).click();
    await page.getByRole("tab", { name: "View", exact: true }).waitFor();
    assert.equal(await page.getByRole("tab", { name: "View", exact: true }).getAttribute("aria-selected"), "true");
    await page.getByRole("button", { name: "Options of the view View" }).click();
    await page
      .getByRole("dialog", { name: "Options of the view View" })
      .getByRole("button", { name: "Rename" })
      .click();
    await page.getByLabel("View name").fill("Top");
    await page.getByLabel("View name").press("Enter");
    await page.getByRole("tab", { name: "Top" }).waitFor();

    await page.getByRole("button", { name: "Filter" }).click();
    const filters = page.getByRole("dialog", { name: "Filters of this view" });
    await filters.getByRole("button", { name: "Add a filter" }).click();
    await filters.getByLabel("Column").selectOption({ label: "Score" });
    await filters.getByLabel("Condition").selectOption({ label: "at least" });
    // The filter applies as it is typed, without Enter; Escape puts back the value the field had.
    await filters.getByLabel("Value").fill("4");
    await page.getByText("2 of 4 rows").waitFor();
    await filters.getByLabel("Value").fill("9");
    await page.getByText("1 of 4 rows").waitFor();
    await filters.getByLabel("Value").press("Escape");
    await page.getByText("4 rows", { exact: true }).waitFor();
    assert.equal(await filters.getByLabel("Value").inputValue(), "");
    await filters.getByLabel("Value").pressSequentially("4");
    await page.getByText("2 of 4 rows").waitFor();
    await filters.getByLabel("Value").press("Tab");
    await page.keyboard.press("Escape");
    await filters.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Sort" }).click();
    const sorts = page.getByRole("dialog", { name: "Sorts of this view" });
    await sorts.getByRole("button", { name: "Add a sort" }).click();
    await sorts.getByLabel("Column").selectOption({ label: "Score" });
    await sorts.getByLabel("Direction").selectOption({ label: "Descending" });
    await page.waitForFunction(() => document.querySelector("tbody tr [role=gridcell]")?.textContent === "Bob");
    assert.deepEqual(
      (await rowTexts(page)).map((c) => c[0]),
      ["Bob", "Cy"],
    );
    await page.keyboard.press("Escape");
    await shot(page, "database-view-filtered");
    // The rows menu explains why a sorted view cannot be reordered by hand.
    await page.getByRole("button", { name: "Actions of row 1" }).click();
    await page.getByText("Rows follow this view's sorts.", { exact: false }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Move down" }).isDisabled(), true);
    await page.keyboard.press("Escape");

    await eventually(async () =>
      assert.deepEqual((await api.get(`/databases/${db.id}`)).views.find((v) => v.name === "Top")?.config, {
        filters: [{ property_id: score.id, operator: "gte", value: 4 }],
        sorts: [{ property_id: score.id, direction: "desc" }],
      }),
    );
    // The rows were read once, unfiltered: the view is applied on the screen.
    const rowReads = h().workspace.log.filter((r) => r.path === `/api/v1/databases/${db.id}/rows`);
    assert.ok(rowReads.length > 0 && rowReads.every((r) => r.query === ""));

    await page.getByRole("tab", { name: "Default view" }).click();
    await page.getByText("4 rows").waitFor();
    assert.deepEqual(
      (await rowTexts(page)).map((c) => c[0]),
      ["Ada", "Bob", "Cy", "Di"],
    );
    // The chosen view is remembered.
    await page.getByRole("tab", { name: "Top" }).click();
    await page.reload();
    await page.getByText("2 of 4 rows").waitFor();
    await page.getByRole("button", { name: "Options of the view Top" }).click();
    await page.getByRole("button", { name: "Delete view" }).click();
    await page
      .getByRole("alertdialog", { name: "Delete view" })
      .getByRole("button", { name: "Delete", exact: true })
      .click();
    await page.getByText("4 rows").waitFor();
    await eventually(async () =>
      assert.deepEqual(
        (await api.get(`/databases/${db.id}`)).views.map((v) => v.name),
        ["Default view"],
      ),
    );
    await page.context().close();
  });
});

describe("database table offline", () => {
  it("edits become local edits with the native queue entries, survive a reload and reach the server on replay", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Stock" });
    const name = db.properties[0].id;
    const qty = await api.post(`/databases/${db.id}/properties`, { name: "Qty", type: "number", config: {} });
    const grade = await api.post(`/databases/${db.id}/properties`, { name: "Grade", type: "select", config: {} });
    const apples = await api.post(`/databases/${db.id}/rows`, { cells: { [name]: "Apples", [qty.id]: 3 } });
    const pears = await api.post(`/databases/${db.id}/rows`, { cells: { [name]: "Pears", [qty.id]: 5 } });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Stock");
    await page.getByText("2 rows").waitFor();
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_database_rows"));

    h().workspace.addRule({ path: "/api/*", drop: true });
    h().workspace.addRule({ path: "/health", drop: true });
    await cell(page, 1, 1).click();
    await page.getByRole("textbox", { name: "Qty, row 1" }).fill("4");
    await page.keyboard.press("Enter");
    await page.getByText("You are offline.", { exact: false }).waitFor();
    await addRow(page, "Plums");
    await addColumn(page, "Note", "Text");
    await page.getByRole("button", { name: "Actions of row 2" }).click();
    await page.getByRole("button", { name: "Delete row" }).click();
    await page
      .getByRole("alertdialog", { name: "Delete row" })
      .getByRole("button", { name: "Delete", exact: true })
      .click();
    await page.getByText("2 rows").waitFor();
    // An option made in a cell offline: the column's new config, then the cell, both queued.
    await cell(page, 2, 2).click();
    await page.getByRole("combobox", { name: "Grade, row 2" }).fill("Extra");
    await page.getByRole("combobox", { name: "Grade, row 2" }).press("Enter");
    await cell(page, 2, 2).locator(".db-option").filter({ hasText: "Extra" }).waitFor();

    const entries = await page.evaluate(() =>
      window.__standin
        .queue()
        .map(({ operation, entity_type, entity_id, payload }) => ({ operation, entity_type, entity_id, payload })),
    );
    const plums = entries.find((e) => e.operation === "createRow");
    const note = entries.find((e) => e.operation === "createProperty");
    const extra = JSON.parse(entries.find((e) => e.operation === "updateProperty")?.payload ?? "{}").params?.config
      ?.options?.[0];
    assert.equal(extra?.name, "Extra");
    assert.deepEqual(entries, [
      {
        operation: "updateRow",
        entity_type: "row",
        entity_id: apples.id,
        payload: JSON.stringify({ base_updated_at: apples.updated_at, cells: { [qty.id]: 4 }, database_id: db.id }),
      },
      {
        operation: "createRow",
        entity_type: "row",
        entity_id: plums.entity_id,
        payload: JSON.stringify({ cells: {}, database_id: db.id }),
      },
      {
        operation: "updateRow",
        entity_type: "row",
        entity_id: plums.entity_id,
        payload: JSON.stringify({ cells: { [name]: "Plums" }, database_id: db.id }),
      },
      {
        operation: "createProperty",
        entity_type: "property",
        entity_id: note.entity_id,
        payload: JSON.stringify({ config: {}, database_id: db.id, name: "Note", type: "text" }),
      },
      {
        operation: "deleteRow",
        entity_type: "row",
        entity_id: pears.id,
        payload: JSON.stringify({ database_id: db.id }),
      },
      {
        operation: "updateProperty",
        entity_type: "property",
        entity_id: grade.id,
        payload: JSON.stringify({
          database_id: db.id,
          params: { config: { options: [extra] } },
          property_id: grade.id,
        }),
      },
      {
        operation: "updateRow",
        entity_type: "row",
        entity_id: plums.entity_id,
        payload: JSON.stringify({ cells: { [grade.id]: extra.id }, database_id: db.id }),
      },
    ]);
    assert.match(plums.entity_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    // A restart without the server: the table comes from the local cache, edits included.
    await page.reload();
    await grid(page).waitFor();
    await page.getByText("2 rows").waitFor();
    assert.deepEqual(await columnNames(page), ["Name", "Qty", "Grade", "Note"]);
    assert.deepEqual(
      (await rowTexts(page)).map((c) => c.slice(0, 3)),
      [
        ["Apples", "4", ""],
        ["Plums", "", "Extra"],
      ],
    );
    await shot(page, "database-offline");

    // The server is back: the engine reports the pending entries and asks for a replay.
    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    await page.evaluate(() => window.dispatchEvent(new Event("online")));
    await page.getByText("You are offline.", { exact: false }).waitFor({ state: "hidden" });
    await page.evaluate(() => {
      const pending = window.__standin.queue().length;
      window.__standin.emit("sync-status", { status: "syncing", pending, failed: 0, conflicts: 0 });
      window.__standin.emit("sync-replay-request", pending);
    });
    await page.waitForFunction(() => window.__standin.queue().length === 0);
    const rows = await api.get(`/databases/${db.id}/rows`);
    assert.deepEqual(
      rows.map((r) => [r.id, r.cells[name], r.cells[qty.id] ?? null, r.cells[grade.id] ?? null]).sort(),
      [
        [apples.id, "Apples", 4, null],
        [plums.entity_id, "Plums", null, extra.id],
      ].sort(),
    );
    assert.deepEqual(
      (await api.get(`/databases/${db.id}`)).properties.map((p) => [p.id, p.name, p.config]),
      [
        [name, "Name", {}],
        [qty.id, "Qty", {}],
        [grade.id, "Grade", { options: [extra] }],
        [note.entity_id, "Note", {}],
      ],
    );
    // After the pass the screen reads the server again and still shows the edits.
    await page.waitForFunction(() => window.__standin.reports?.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__standin.reports[0]), { synced: 7, failed: 0, conflicts: 0 });
    await cell(page, 1, 1).filter({ hasText: "4" }).waitFor();
    await page.context().close();
  });
});
