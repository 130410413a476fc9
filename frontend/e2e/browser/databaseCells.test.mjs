// Database tables as users expect them in chromium: a new row in a filtered view, select and
// multi-select cells used from the keyboard, and a wide table within the page's width.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";
import { serverApi, eventually, grid, cell, rowTexts, addColumn, openDatabase } from "./databaseHelpers.mjs";

describe("database table as users expect it", () => {
  it("a new row in a filtered view takes the filters' values, stays in sight and gets the keys typed next", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Tickets" });
    const name = db.properties[0].id;
    const options = [
      { id: "o-open", name: "Open", color: "green" },
      { id: "o-closed", name: "Closed", color: "gray" },
    ];
    const status = await api.post(`/databases/${db.id}/properties`, {
      name: "Status",
      type: "select",
      config: { options },
    });
    for (const [n, st] of [
      ["Alpha", "o-open"],
      ["Beta", "o-closed"],
    ])
      await api.post(`/databases/${db.id}/rows`, { cells: { [name]: n, [status.id]: st } });
    // Open tickets that have a name: a new row takes "Open" and stays shown although its name is empty.
    await api.patch(`/databases/${db.id}/views/${db.views[0].id}`, {
      config: {
        filters: [
          { property_id: status.id, operator: "equals", value: "o-open" },
          { property_id: name, operator: "is_not_empty" },
        ],
        sorts: [],
      },
    });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Tickets");
    await page.getByText("1 of 2 rows").waitFor();

    // From the keyboard, as a user presses the button: the new row's first cell takes the focus at once,
    // and a second Enter saves that cell instead of adding another row.
    await page.getByRole("button", { name: "New row" }).first().focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.getByText("2 of 3 rows").waitFor();
    await cell(page, 2, 0).click();
    const editor = page.getByRole("textbox", { name: "Name, row 2" });
    await editor.waitFor();
    assert.equal(await editor.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.type("Gamma");
    await page.keyboard.press("Enter");
    await cell(page, 2, 0).filter({ hasText: "Gamma" }).waitFor();
    assert.deepEqual(
      (await rowTexts(page)).map((c) => c.slice(0, 2)),
      [
        ["Alpha", "Open"],
        ["Gamma", "Open"],
      ],
    );
    // Typing at once after the press, before the row is there: every key lands in its first cell.
    await page.getByRole("button", { name: "New row" }).last().click();
    await page.keyboard.type("Delta");
    await page.getByRole("textbox", { name: "Name, row 3" }).waitFor();
    await page.keyboard.press("Enter");
    await page.getByText("3 of 4 rows").waitFor();
    await shot(page, "database-new-row-filtered");
    await eventually(async () =>
      assert.deepEqual(
        (await api.get(`/databases/${db.id}/rows`)).map((r) => [r.cells[name], r.cells[status.id]]),
        [
          ["Alpha", "o-open"],
          ["Beta", "o-closed"],
          ["Gamma", "o-open"],
          ["Delta", "o-open"],
        ],
      ),
    );
    await page.context().close();
  });

  it("select and multi-select columns are used from their cells: a typed name makes the option; Escape cancels every edit", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Backlog" });
    const name = db.properties[0].id;
    for (const n of ["One", "Two"]) await api.post(`/databases/${db.id}/rows`, { cells: { [name]: n } });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Backlog");
    await addColumn(page, "Priority", "Select");
    await addColumn(page, "Tags", "Multi-select");

    // A select column nobody has opened the header of: its cell offers to make options.
    await cell(page, 1, 1).click();
    const picker = page.getByRole("combobox", { name: "Priority, row 1" });
    await page.getByText("No options yet: type a name and press Enter to create one.").waitFor();
    await picker.fill("High");
    await page.getByRole("option", { name: "Create “High”" }).waitFor();
    await shot(page, "database-select-create");
    await picker.press("Enter");
    await cell(page, 1, 1).locator(".db-option").filter({ hasText: "High" }).waitFor();
    // The next cell finds it by a part of its name; no second "High" is made.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.type("hi");
    await page.getByRole("combobox", { name: "Priority, row 2" }).press("Enter");
    await cell(page, 2, 1).locator(".db-option").filter({ hasText: "High" }).waitFor();
    // A multi-select takes several, made or chosen, and saves on Enter in the empty field.
    await cell(page, 1, 2).click();
    const tags = page.getByRole("combobox", { name: "Tags, row 1" });
    for (const tag of ["red", "blue"]) {
      await tags.fill(tag);
      await tags.press("Enter");
    }
    await shot(page, "database-multi-select");
    await tags.press("Enter");
    await cell(page, 1, 2).filter({ hasText: "redblue" }).waitFor();

    const stored = async () => {
      const props = (await api.get(`/databases/${db.id}`)).properties;
      const rows = await api.get(`/databases/${db.id}/rows`);
      return props.slice(1).map((p) => [
        p.name,
        p.type,
        (p.config.options ?? []).map((o) => o.name),
        rows.map((r) => {
          const v = r.cells[p.id];
          const nameOf = (id) => p.config.options.find((o) => o.id === id)?.name ?? id;
          return Array.isArray(v) ? v.map(nameOf) : v === undefined ? null : nameOf(v);
        }),
      ]);
    };
    await eventually(async () =>
      assert.deepEqual(await stored(), [
        ["Priority", "select", ["High"], ["High", "High"]],
        ["Tags", "multi_select", ["red", "blue"], [["red", "blue"], null]],
      ]),
    );

    // The column menu: its new-option field starts empty; Escape undoes a typed name, then closes.
    await grid(page).getByRole("button", { name: "Priority" }).click();
    const menu = page.getByRole("dialog", { name: "Options of the column Priority" });
    const newOption = menu.getByLabel("Add an option");
    assert.equal(await newOption.inputValue(), "");
    await newOption.fill("Low");
    await newOption.press("Enter");
    await menu.getByLabel("Option name").nth(1).waitFor();
    assert.equal(await newOption.inputValue(), "");
    await menu.getByLabel("Column name").fill("Urgency");
    await menu.getByLabel("Column name").press("Escape");
    assert.equal(await menu.getByLabel("Column name").inputValue(), "Priority");
    await menu.getByLabel("Option name").first().fill("Highest");
    await menu.getByLabel("Option name").first().press("Escape");
    assert.equal(await menu.getByLabel("Option name").first().inputValue(), "High");
    await menu.getByLabel("Option name").first().press("Escape");
    await menu.waitFor({ state: "detached" });
    // Escape in a view's name keeps the name.
    await page.getByRole("tab", { name: "Default view" }).dblclick();
    await page.getByLabel("View name").fill("Renamed");
    await page.getByLabel("View name").press("Escape");
    await page.getByRole("tab", { name: "Default view" }).waitFor();
    // A later change reaches the server: the cancelled ones never did.
    await eventually(async () =>
      assert.deepEqual((await stored())[0].slice(0, 3), ["Priority", "select", ["High", "Low"]]),
    );
    assert.deepEqual(
      (await api.get(`/databases/${db.id}`)).views.map((v) => v.name),
      ["Default view"],
    );
    assert.ok(
      !h().workspace.log.some((r) => r.method === "PATCH" && ["Urgency", "Highest", "Renamed"].includes(r.body?.name)),
    );
    assert.ok(!h().workspace.log.some((r) => r.method === "PATCH" && JSON.stringify(r.body ?? {}).includes("Highest")));
    await page.context().close();
  });

  it("a wide table uses the page's width, scrolls under the add-column button, which stays in reach", async () => {
    const api = await serverApi();
    const db = await api.post("/workspaces/ws-1/databases", { title: "Wide" });
    for (let i = 1; i <= 8; i += 1)
      await api.post(`/databases/${db.id}/properties`, { name: `Column ${i}`, type: "text", config: {} });
    await api.post(`/databases/${db.id}/rows`, { cells: { [db.properties[0].id]: "first" } });
    const page = await h().newPage();
    await signIn(page);
    await openDatabase(page, "Wide");
    const box = async (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
    const content = await box(page.locator(".app-content"));
    const wrap = await box(page.locator(".db-table-wrap"));
    // The page column's padding aside, the table's box spans the content area.
    assert.ok(wrap.width >= content.width - 100, `table ${wrap.width} px wide in ${content.width} px`);
    const plus = page.getByRole("button", { name: "Add a column" });
    const before = await box(plus);
    assert.ok(before.right <= wrap.right + 1 && before.left >= wrap.left, "the add-column button is in sight");
    await shot(page, "database-wide");
    await plus.click();
    await page.getByRole("dialog", { name: "Add a column" }).waitFor();
    await page.context().close();
  });
});
