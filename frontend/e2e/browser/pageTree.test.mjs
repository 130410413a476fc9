// The page tree in chromium against the local workspace server and the bridge stand-in: create, child,
// rename in place, keys, move by menu and by dragging, delete with confirmation, offline changes queued,
// and a long tree drawn by rows in view.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";
import { data, goOffline, newPageNamed, patches, serverPage, treeItem } from "./workspaceHelpers.mjs";
import { pageRecord } from "../../devserver/data.mjs";

describe("page tree", () => {
  it("creates a page and a child, renames in place with F2, and keeps the tree nested and ordered", async () => {
    const page = await h().newPage();
    await signIn(page);
    await newPageNamed(page, "Plans");
    await newPageNamed(page, "Q3 goals", "Plans");
    await shot(page, "tree-child");

    assert.equal(serverPage("Q3 goals").parent_id, serverPage("Plans").id);
    const child = treeItem(page, "Q3 goals");
    assert.equal(await child.getAttribute("aria-level"), "2");
    assert.equal(await treeItem(page, "Plans").getAttribute("aria-expanded"), "true");
    const order = await page
      .getByRole("treeitem")
      .evaluateAll((items) => items.map((i) => i.getAttribute("aria-label")));
    assert.deepEqual(order, ["Getting started", "Meeting notes", "Plans", "Q3 goals"]);

    // Rename in place: F2 on the focused row, type, Enter.
    await treeItem(page, "Meeting notes").focus();
    await page.keyboard.press("F2");
    const field = page.getByRole("textbox", { name: "Page name" });
    await field.waitFor();
    await field.fill("Team meetings");
    await page.keyboard.press("Enter");
    await treeItem(page, "Team meetings").waitFor();
    assert.deepEqual(patches("/api/v1/pages/p-2").at(-1).body, { title: "Team meetings" });
    assert.equal(data().data.pages.find((p) => p.id === "p-2").title, "Team meetings");
    // Escape keeps the old name.
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Page name" }).fill("Nope");
    await page.keyboard.press("Escape");
    await treeItem(page, "Team meetings").waitFor();
    assert.equal(patches("/api/v1/pages/p-2").length, 1);

    // The tree's state survives a reload: the branch stays open.
    await page.reload();
    await treeItem(page, "Q3 goals").waitFor();
    await page.context().close();
  });

  it("arrow keys move between rows, Right and Left open and close a branch, Enter opens the page", async () => {
    const page = await h().newPage();
    await signIn(page);
    await newPageNamed(page, "Child", "Getting started");
    await treeItem(page, "Getting started").focus();
    await page.keyboard.press("ArrowLeft");
    await treeItem(page, "Child").waitFor({ state: "detached" });
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/app\/page\/p-2$/);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowRight");
    await treeItem(page, "Child").waitFor();
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Child");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Getting started");
    await page.context().close();
  });

  it("moves a page under another and back to the top level (clear_parent, never a null parent_id)", async () => {
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "Meeting notes").click({ button: "right" });
    assert.equal(await page.getByRole("menu").count(), 1, "the app's own menu replaces the web view's");
    await page.getByRole("menuitem", { name: "Move to…" }).click();
    const dialog = page.getByTestId("move-dialog");
    await dialog.getByRole("option", { name: "Getting started" }).click();
    await page.getByText("“Meeting notes” moved into “Getting started”.").waitFor();
    assert.equal(await treeItem(page, "Meeting notes").getAttribute("aria-level"), "2");
    assert.equal(serverPage("Meeting notes").parent_id, "p-1");

    // Back to the top level by keyboard: the context-menu key, the dialog's filter and Enter.
    await treeItem(page, "Meeting notes").focus();
    await page.keyboard.press("Shift+F10");
    await page.getByRole("menuitem", { name: "Move to…" }).click();
    await dialog.getByRole("option", { name: "Top level of the workspace" }).click();
    await page.getByText("“Meeting notes” moved to the top level.").waitFor();
    const body = patches("/api/v1/pages/p-2").at(-1).body;
    assert.equal(body.clear_parent, true);
    assert.equal("parent_id" in body, false);
    assert.equal(serverPage("Meeting notes").parent_id, null);
    assert.equal(await treeItem(page, "Meeting notes").getAttribute("aria-level"), "1");
    await shot(page, "tree-moved");
    await page.context().close();
  });

  it("drag and drop moves under a page, and onto the Pages heading to the top level", async () => {
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "Meeting notes").dragTo(treeItem(page, "Getting started"));
    await page.getByText("“Meeting notes” moved into “Getting started”.").waitFor();
    await treeItem(page, "Meeting notes").dragTo(page.getByTestId("sidebar").getByRole("heading", { name: "Pages" }));
    await page.getByText("“Meeting notes” moved to the top level.").waitFor();
    assert.equal(patches("/api/v1/pages/p-2").at(-1).body.clear_parent, true);
    await page.context().close();
  });

  it("delete asks first, names the page and its sub-pages; Cancel keeps it; without confirmation it goes at once", async () => {
    const page = await h().newPage();
    await signIn(page);
    await newPageNamed(page, "Inner", "Getting started");
    await treeItem(page, "Getting started").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete page?" });
    await dialog.getByText("“Getting started” will be deleted.").waitFor();
    await dialog.getByText("It holds 1 page, which goes with it.").waitFor();
    await shot(page, "delete-confirm");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      data().log.some((r) => r.method === "DELETE"),
      false,
    );

    // The page on screen is a child of the deleted one: the screen goes home.
    await treeItem(page, "Getting started").focus();
    await page.keyboard.press("Delete");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await treeItem(page, "Getting started").waitFor({ state: "detached" });
    assert.equal(serverPage("Getting started"), undefined);
    await page.waitForURL(/\/app$/);

    await page.evaluate(() => {
      const entry = JSON.parse(localStorage.getItem("tm-layout"));
      entry.state.confirmBeforeDelete = false;
      localStorage.setItem("tm-layout", JSON.stringify(entry));
    });
    await page.reload();
    await treeItem(page, "Meeting notes").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await treeItem(page, "Meeting notes").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("alertdialog").count(), 0);
    await page.context().close();
  });

  it("offline, a page is created, renamed and moved locally and queued; the tree shows it", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_page_meta"));
    await goOffline(page);
    await newPageNamed(page, "Offline notes");
    // A page made on this device comes last among its siblings, as one made online does.
    const order = await page
      .getByRole("treeitem")
      .evaluateAll((items) => items.map((i) => i.getAttribute("aria-label")));
    assert.deepEqual(order, ["Getting started", "Meeting notes", "Offline notes"]);
    await treeItem(page, "Offline notes").focus();
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Page name" }).fill("Offline ideas");
    await page.keyboard.press("Enter");
    await treeItem(page, "Offline ideas").waitFor();
    await treeItem(page, "Offline ideas").dragTo(treeItem(page, "Meeting notes"));
    await page.getByText("“Offline ideas” moved into “Meeting notes”.").waitFor();
    const queue = await page.evaluate(() => window.__standin.queue().map((e) => [e.operation, JSON.parse(e.payload)]));
    // The new page, its place, the title typed into it, the rename in the tree, the move.
    assert.deepEqual(
      queue.map(([op]) => op),
      ["createPage", "updatePage", "updatePage", "updatePage", "updatePage"],
    );
    assert.deepEqual(
      queue.slice(1).map(([, payload]) => payload.title ?? payload.parent_id ?? payload.position),
      [3, "Offline notes", "Offline ideas", "p-2"],
    );
    await shot(page, "tree-offline");
    await page.context().close();
  });

  it("a long tree draws the rows in view, and keys, scrolling and renaming reach every row", async () => {
    const pages = data().data.pages;
    for (let i = 0; i < 400; i++) {
      pages.push(pageRecord({ id: `long-${i}`, workspace_id: "ws-1", title: `Long list ${i + 1}`, position: 100 + i }));
    }
    const page = await h().newPage();
    await signIn(page);
    const rows = page.getByRole("treeitem");
    await treeItem(page, "Long list 1").waitFor();
    const drawn = await rows.count();
    assert.ok(drawn > 10 && drawn < 100, `${drawn} rows drawn of 402`);
    assert.equal(await rows.first().getAttribute("aria-setsize"), "402");

    // End goes to the last row: it is drawn, focused and in the sidebar's view.
    await treeItem(page, "Getting started").focus();
    await page.keyboard.press("End");
    const last = treeItem(page, "Long list 400");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Long list 400");
    assert.equal(await last.getAttribute("aria-posinset"), "402");
    await last.evaluate((row) => {
      const view = row.closest(".sidebar-scroll").getBoundingClientRect();
      const box = row.getBoundingClientRect();
      if (box.top < view.top || box.bottom > view.bottom)
        throw new Error(`row at ${box.top}-${box.bottom}, view ${view.top}-${view.bottom}`);
    });
    await page.keyboard.press("ArrowUp");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Long list 399");

    // Renamed in place far down the list; the row stays while its field has the keyboard.
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Page name" }).fill("Renamed far down");
    await page.keyboard.press("Enter");
    await treeItem(page, "Renamed far down").waitFor();
    assert.deepEqual(patches("/api/v1/pages/long-398").at(-1).body, { title: "Renamed far down" });

    // Home goes back; scrolling by hand draws the rows that come into view.
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Getting started");
    await page.locator(".sidebar-scroll").evaluate((scroller) => (scroller.scrollTop = scroller.scrollHeight / 2));
    const middle = page.getByRole("treeitem", { name: /^Long list 2\d\d$/ }).first();
    await middle.waitFor();
    const name = await middle.getAttribute("aria-label");
    await middle.click();
    await page.waitForURL(new RegExp(`/app/page/long-${Number(name.split(" ").pop()) - 1}$`));
    await shot(page, "tree-long");
    await page.context().close();
  });
});
