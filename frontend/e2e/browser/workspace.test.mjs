// The workspace screens around the page tree in chromium against the local workspace server and the bridge
// stand-in: favorites, search online and offline, the page screen, settings and the sign-out warning, and
// the sidebar (collapsing, the workspace switcher). The tree itself is in pageTree.test.mjs.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";
import { data, goOffline, newPageNamed, treeItem } from "./workspaceHelpers.mjs";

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
