// The workspace screens in chromium against the local workspace server and the bridge stand-in: the
// page tree (create, child, rename in place, move, delete with confirmation, keys, the app's own menu),
// favorites, search online and offline, the page screen, settings and the sign-out warning.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";
import { pageRecord } from "../../devserver/data.mjs";

const data = () => h().workspace;
/** The server's stored page of that title. */
const serverPage = (title) => data().data.pages.find((p) => p.title === title);
const treeItem = (page, name) => page.getByRole("treeitem", { name, exact: true });
const patches = (path) => data().log.filter((r) => r.method === "PATCH" && r.path === path);

async function goOffline(page) {
  data().addRule({ path: "/api/*", drop: true });
  data().addRule({ path: "/health", drop: true });
  await page.evaluate(() => window.dispatchEvent(new Event("offline")));
  await page.getByText("You are offline.", { exact: false }).waitFor();
}

async function newPageNamed(page, title, parentTitle = null) {
  if (parentTitle) {
    await treeItem(page, parentTitle).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add a page inside" }).click();
  } else {
    await page.getByTestId("new-page").click();
  }
  const field = page.getByLabel("Page title");
  await field.waitFor();
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "page-title");
  await page.keyboard.type(title);
  await page.keyboard.press("Enter");
  await treeItem(page, title).waitFor();
}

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

describe("favorites and search", () => {
  it("the page's star and the tree's menu add and remove favorites; the sidebar and home show them", async () => {
    const page = await h().newPage();
    await signIn(page);
    await treeItem(page, "Meeting notes").click();
    await page.getByRole("button", { name: "Add to favorites" }).click();
    const favorites = page.getByTestId("favorites");
    await favorites.getByRole("link", { name: "Meeting notes" }).waitFor();
    assert.equal(
      await page.getByRole("button", { name: "Remove from favorites" }).getAttribute("aria-pressed"),
      "true",
    );
    assert.ok(data().log.some((r) => r.method === "POST" && r.path === "/api/v1/pages/p-2/favorite"));

    await treeItem(page, "Getting started").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add to favorites" }).click();
    await favorites.getByRole("link", { name: "Getting started" }).waitFor();
    await page.getByRole("link", { name: "Home" }).click();
    await page.getByTestId("home-favorites").getByText("Getting started").waitFor();
    await shot(page, "favorites");

    await treeItem(page, "Meeting notes").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove from favorites" }).click();
    await favorites.getByRole("link", { name: "Meeting notes" }).waitFor({ state: "detached" });
    assert.deepEqual(
      data().data.favorites.map((f) => f.page_id),
      ["p-1"],
    );
    await page.context().close();
  });

  it("search asks the server online and the device's pages offline; a result opens its page", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_page_meta"));
    await page.keyboard.press("Control+k");
    const dialog = page.getByTestId("search-dialog");
    await page.getByRole("searchbox", { name: "Search pages" }).fill("meet");
    await dialog.getByRole("option", { name: "Meeting notes" }).waitFor();
    assert.ok(data().log.some((r) => r.path === "/api/v1/workspaces/ws-1/search" && r.query === "?q=meet"));
    await shot(page, "search-online");
    await page.keyboard.press("Enter");
    await page.waitForURL(/\/app\/page\/p-2$/);
    await dialog.waitFor({ state: "detached" });

    await goOffline(page);
    await page.getByRole("button", { name: "Search" }).click();
    await page.getByText("Offline: searching the pages kept on this device.").waitFor();
    await page.getByRole("searchbox", { name: "Search pages" }).fill("getting");
    await dialog.getByRole("option", { name: "Getting started" }).click();
    await page.waitForURL(/\/app\/page\/p-1$/);
    assert.ok(
      await page.evaluate(() =>
        window.__standin.calls.some((c) => c.cmd === "search_cached_pages" && c.args.query === "getting"),
      ),
    );

    await page.keyboard.press("Control+k");
    await page.getByRole("searchbox", { name: "Search pages" }).fill("zzz");
    await dialog.getByText("No page matches “zzz”.").waitFor();
    await page.context().close();
  });
});

describe("page screen", () => {
  it("edits title and icon, changes the width, shows the parent chain; writes nothing into the body", async () => {
    const page = await h().newPage();
    await signIn(page);
    await newPageNamed(page, "Leaf", "Getting started");
    await page.getByTestId("breadcrumbs").getByRole("link", { name: "Getting started" }).waitFor();
    const crumbs = await page.getByTestId("breadcrumbs").locator(".crumb").allTextContents();
    assert.deepEqual(
      crumbs.map((c) => c.trim()),
      ["Ada's workspace", "Getting started", "Leaf"],
    );

    await page.getByRole("button", { name: "Add icon" }).click();
    await page.getByRole("button", { name: "🚀" }).click();
    await page.getByRole("button", { name: "Change icon" }).waitFor();
    await page.getByRole("button", { name: "Page width" }).click();
    await page.getByRole("menuitemcheckbox", { name: "Full width" }).click();
    await page.locator(".page-view.width-full").waitFor();

    const title = page.getByLabel("Page title");
    await title.fill("Leaf renamed");
    await title.blur();
    await treeItem(page, "Leaf renamed").waitFor();
    const leaf = data().log.find((r) => r.method === "POST" && r.body?.parent_id === "p-1");
    assert.ok(leaf);
    const sent = data()
      .log.filter((r) => r.method === "PATCH")
      .map((r) => r.body);
    assert.ok(sent.some((b) => b.icon === "🚀"));
    assert.ok(sent.some((b) => b.page_width === "full"));
    assert.ok(sent.some((b) => b.title === "Leaf renamed"));
    assert.ok(
      sent.every((b) => !("content" in b)),
      "the page screen never writes the body",
    );
    await shot(page, "page-screen");
    await page.context().close();
  });

  it("a page that was never kept on this device shows a sentence offline, not the raw error", async () => {
    const page = await h().newPage();
    await signIn(page);
    // The signed-in user reaches the device's cache in the background; the offline start below needs it.
    await page.waitForFunction(() => Boolean(JSON.parse(localStorage.getItem("__standin_db") || "{}").user));
    await goOffline(page);
    await page.goto(`${h().appUrl}/app/page/never-seen`);
    await page.getByText("This page is not available offline yet.", { exact: false }).waitFor();
    assert.equal(await page.getByText("Query returned no rows").count(), 0);
    await page.context().close();
  });
});

describe("settings and sign-out", () => {
  it("keeps each setting, shows the server, version and update state, and clears local data after naming what is lost", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByTestId("settings").waitFor();
    await page.getByRole("radio", { name: "Dark" }).check();
    await page.getByLabel("Width of new pages").selectOption("md");
    await page.getByRole("switch", { name: "Spell check" }).check();
    await page.getByRole("switch", { name: "Ask before deleting" }).uncheck();
    await page.getByRole("switch", { name: "Start the week on Monday" }).check();
    await page.getByLabel("Compress images before upload").selectOption("medium");
    const layout = await page.evaluate(() => JSON.parse(localStorage.getItem("tm-layout")).state);
    assert.deepEqual(
      [layout.theme, layout.defaultPageWidth, layout.spellcheck, layout.confirmBeforeDelete, layout.startWeekOnMonday],
      ["dark", "md", true, false, true],
    );
    assert.equal(await page.evaluate(() => localStorage.getItem("tm_image_compression")), "medium");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    assert.equal(await page.getByTestId("server-url").textContent(), h().apiUrl);
    assert.match(await page.getByTestId("app-version").textContent(), /^\d+\.\d+\.\d+/);
    assert.equal(await page.getByTestId("update-state").textContent(), "Tamri is up to date.");
    await shot(page, "settings-dark");

    // A new page takes the default width.
    await newPageNamed(page, "Medium page");
    await page.locator(".page-view.width-md").waitFor();

    await page.evaluate(() => window.__standin.enqueue("updatePage", "page", "p-1", { title: "x" }));
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Clear local data" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Clear local data?" });
    await dialog.getByText("1 change that has not reached the server will be lost.").waitFor();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.evaluate(() => window.__standin.calls.some((c) => c.cmd === "clear_local_cache")), false);
    await page.getByRole("button", { name: "Clear local data" }).click();
    await dialog.getByRole("button", { name: "Clear local data" }).click();
    await page.getByText("Local data cleared.").waitFor();
    assert.ok(await page.evaluate(() => window.__standin.calls.some((c) => c.cmd === "clear_local_cache")));
    await page.context().close();
  });

  it("settings texts follow the language", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByLabel("Language").selectOption("de");
    await page.getByRole("heading", { name: "Einstellungen" }).waitFor();
    await page
      .getByRole("link", { name: "Startseite" })
      .waitFor({ state: "detached" })
      .catch(() => {});
    await page.getByText("Daten auf diesem Gerät").waitFor();
    await page.getByRole("treeitem", { name: "Getting started" }).waitFor();
    await page.context().close();
  });

  it("signing out with unsent changes names their number and asks first; without any it signs out at once", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "cache_page_meta"));
    await goOffline(page);
    await treeItem(page, "Meeting notes").focus();
    await page.keyboard.press("F2");
    await page.getByRole("textbox", { name: "Page name" }).fill("Renamed offline");
    await page.keyboard.press("Enter");
    await treeItem(page, "Renamed offline").waitFor();
    await page.evaluate(() => {
      const failed = window.__standin.enqueue("createPage", "page", "x", {});
      failed.status = "failed";
    });

    await page.getByRole("button", { name: "Sign out" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Sign out and lose unsent changes?" });
    await dialog.getByText("2 changes made on this device have not reached the server yet.").waitFor();
    await shot(page, "signout-warning");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(new URL(page.url()).pathname, "/app");
    await page.getByRole("button", { name: "Sign out" }).click();
    await dialog.getByRole("button", { name: "Sign out anyway" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.context().close();

    await fetch(`${h().apiUrl}/__control/rules/clear`, { method: "POST" });
    const clean = await h().newPage();
    await signIn(clean);
    await clean.getByRole("button", { name: "Sign out" }).click();
    await clean.getByRole("heading", { name: "Welcome back" }).waitFor();
    await clean.context().close();
  });
});

describe("sidebar", () => {
  it("collapses to a narrow column with the status dot in a row of its own, and expands again", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.getByRole("button", { name: "Collapse sidebar" }).click();
    await page.locator(".sidebar.collapsed").waitFor();
    // The sidebar narrows in a short transition.
    await page.waitForFunction(
      () => document.querySelector("[data-testid=sidebar]").getBoundingClientRect().width < 70,
    );
    await page.locator(".sidebar-sync-row [data-testid=sync-status-dot]").waitFor();
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByTestId("settings").waitFor();
    await shot(page, "sidebar-collapsed");
    await page.reload();
    await page.locator(".sidebar.collapsed").waitFor();
    await page.getByRole("button", { name: "Expand sidebar" }).click();
    await treeItem(page, "Getting started").waitFor();
    await page.locator(".avatar-wrap [data-testid=sync-status-dot]").waitFor();
    await page.context().close();
  });

  it("the workspace switcher lists the workspaces, switches, and remembers the choice", async () => {
    data().data.workspaces.push({ ...data().data.workspaces[0], id: "ws-2", name: "Side project", slug: "side" });
    data().data.members.push({
      workspace_id: "ws-2",
      user_id: "u-ada",
      role: "owner",
      joined_at: "2026-01-01T00:00:00Z",
    });
    const page = await h().newPage();
    await signIn(page);
    await page.getByTestId("workspace-switcher").click();
    assert.equal(
      await page.getByRole("menuitemcheckbox", { name: "Ada's workspace" }).getAttribute("aria-checked"),
      "true",
    );
    await page.getByRole("menuitemcheckbox", { name: "Side project" }).click();
    await page.getByTestId("home-title").filter({ hasText: "Side project" }).waitFor();
    await page.getByText("No pages yet. Create the first one.").first().waitFor();
    assert.equal(await page.getByRole("treeitem").count(), 0);
    await shot(page, "workspace-switched");
    await page.reload();
    await page.getByTestId("workspace-name").filter({ hasText: "Side project" }).waitFor();
    await page.context().close();
  });
});
