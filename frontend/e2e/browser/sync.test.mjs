// The sync status dot and panel in chromium, against the local workspace server and the native bridge
// stand-in (which plays the native queue; its "sync-replay-request" plays the engine's).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { harness as h, shot, signIn } from "./context.mjs";

/** A native command, as the front end invokes it. */
const invoke = (page, cmd, args = {}) =>
  page.evaluate(([c, a]) => window.__TAMRI_INTERNALS__.invoke(c, a), [cmd, args]);
const replay = (page) => page.evaluate(() => window.__standin.emit("sync-replay-request", 1));
const queue = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("__standin_db") || "{}").queue || []);
const dot = (page) => page.getByTestId("sync-status-dot");
const serverPage = (id) => h().workspace.data.pages.find((p) => p.id === id);

/** A local edit of a cached page that the server's copy has meanwhile outdated: the replay conflicts. */
async function conflictOn(page, pageId, mine, theirs) {
  await page.waitForFunction(
    (id) =>
      window.__standin.calls.some((c) => c.cmd === "cache_page_meta" && c.args.summaries.some((p) => p.id === id)),
    pageId,
  );
  await invoke(page, "update_page_locally", { page_id: pageId, params: { title: mine } });
  await fetch(`${h().apiUrl}/__control/pages/${pageId}`, { method: "POST", body: JSON.stringify({ title: theirs }) });
  await replay(page);
  await dot(page)
    .and(page.getByRole("button", { name: "Sync error" }))
    .waitFor();
}

describe("sync status", () => {
  it("the dot opens the panel; Escape closes it", async () => {
    const page = await h().newPage();
    await signIn(page);
    await dot(page).click();
    const panel = page.getByTestId("sync-status-panel");
    await panel.getByRole("button", { name: "All synced" }).waitFor();
    assert.equal(await panel.getByRole("region").count(), 0, "no card while all is synced");
    await shot(page, "sync-panel-synced");
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "hidden" });
    // The dot is reachable by keyboard.
    await dot(page).focus();
    await page.keyboard.press("Enter");
    await panel.waitFor();
    await page.context().close();
  });

  it("Keep server version drops the local change: the server's title shows online and offline", async () => {
    const page = await h().newPage();
    await signIn(page);
    await conflictOn(page, "p-1", "Mine", "Theirs");
    await dot(page).click();
    const entry = page.getByTestId("sync-entry");
    await entry.getByText("Edit page").waitFor();
    await entry.getByText("Conflicted changes").waitFor();
    await entry.getByText("HTTP 409: The page was changed by someone else").waitFor();
    await shot(page, "sync-panel-conflict");
    const writes = () => h().workspace.log.filter((r) => r.method !== "GET").length;
    const before = writes();
    await entry.getByRole("button", { name: "Keep server version" }).click();
    await dot(page)
      .and(page.getByRole("button", { name: "All synced" }))
      .waitFor();
    assert.equal(writes(), before, "nothing is sent to the server");
    assert.deepEqual(await queue(page), []);
    assert.equal(serverPage("p-1").title, "Theirs");
    await page.getByRole("treeitem", { name: "Theirs" }).click();
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.value === "Theirs");

    // Offline after a restart: the local cache holds the server's version, not the dropped one.
    h().workspace.addRule({ path: "/api/*", drop: true });
    h().workspace.addRule({ path: "/health", drop: true });
    await page.reload();
    await page.getByText("You are offline.", { exact: false }).waitFor();
    await page.getByRole("treeitem", { name: "Theirs" }).waitFor();
    assert.equal(await page.getByRole("treeitem", { name: "Mine" }).count(), 0);
    await shot(page, "sync-kept-server-offline");
    await page.context().close();
  });

  it("Overwrite server sends the change without its base version and the server takes the local title", async () => {
    const page = await h().newPage();
    await signIn(page);
    await conflictOn(page, "p-2", "Local wins", "Remote edit");
    await dot(page).click();
    await page.getByRole("button", { name: "Overwrite server" }).click();
    await dot(page)
      .and(page.getByRole("button", { name: "All synced" }))
      .waitFor();
    const patches = h().workspace.log.filter((r) => r.method === "PATCH" && r.path === "/api/v1/pages/p-2");
    assert.deepEqual(
      patches.map((r) => "base_updated_at" in r.body),
      [true, false],
    );
    assert.equal(serverPage("p-2").title, "Local wins");
    await page.context().close();
  });

  it("a creation the server refuses is dead-lettered; Discard removes the local page and the entry", async () => {
    const page = await h().newPage();
    await signIn(page);
    await invoke(page, "create_page_locally", {
      page_id: "p-refused",
      workspace_id: "ws-1",
      title: "Refused page",
      icon: "",
      parent_id: null,
      created_by: "u-ada",
    });
    h().workspace.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/pages",
      status: 400,
      body: { error: "Invalid page" },
    });
    await replay(page);
    await dot(page)
      .and(page.getByRole("button", { name: "Sync error" }))
      .click();
    const entry = page.getByTestId("sync-entry");
    await entry.getByText("Create page").waitFor();
    await entry.getByText("Failed changes").waitFor();
    await entry.getByText("HTTP 400: Invalid page").waitFor();
    await shot(page, "sync-panel-failed");
    await entry.getByRole("button", { name: "Discard" }).click();
    await dot(page)
      .and(page.getByRole("button", { name: "All synced" }))
      .waitFor();
    assert.deepEqual(await queue(page), []);
    await assert.rejects(invoke(page, "get_cached_page", { page_id: "p-refused" }), /Query returned no rows/);
    await page.context().close();
  });
});
