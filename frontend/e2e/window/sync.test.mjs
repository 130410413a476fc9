// The offline data path in the real window: changes made while the server is away wait in the native
// queue and reach the server when it is back; a conflict shows in the sync panel and is settled by
// "Keep server version" (the server's copy, online and after an offline restart) or "Overwrite server";
// a creation the server refuses is dead-lettered and "Discard" removes it with its local page.
// Local edits are planted through the harness on the window's own data folder, as the screens would
// make them offline; the replay is the window's own, asked for by its sync engine.
import assert from "node:assert/strict";
import { invoke, newDirs, screenshot, signIn, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";

const ENGINE_WAIT = 90_000; // a few of the sync engine's 15 s cycles

export default async function syncScenario() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  const local = (cmd, args = {}) => invoke(dirs, [{ cmd, args }])[0];
  const ok = (cmd, args) => {
    const answer = local(cmd, args);
    assert.ok(answer && "ok" in answer, `${cmd} answered ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  const serverDown = () => {
    server.addRule({ path: "/api/*", drop: true });
    server.addRule({ path: "/health", drop: true });
  };
  const serverPage = (id) => server.data.pages.find((p) => p.id === id);
  const changeOnServer = (id, fields) =>
    fetch(`http://127.0.0.1:8080/__control/pages/${id}`, { method: "POST", body: JSON.stringify(fields) });
  const attention = () => ok("get_failed_sync_entries");
  // Opens the panel with the status dot unless it is open already (the dot is "expanded" then).
  const openPanel = async () => {
    const dot = await ui.waitForNode("push button", "Sync error", ENGINE_WAIT);
    if (process.env.TAMRI_SYNC_DEBUG) console.log(JSON.stringify(dot));
    if (!dot.states.includes("expanded")) ui.action("push button", "Sync error");
  };
  let program;
  try {
    program = startProgram(dirs);
    await signIn();
    await waitFor("the cached pages", () => ok("get_cached_pages", { workspace_id: "ws-1" }).length === 2);

    // Offline edits wait in the queue, then reach the server.
    serverDown();
    ok("update_page_locally", { page_id: "p-2", params: { title: "Renamed offline" } });
    const created = ok("create_page_locally", {
      page_id: "4d1f0c62-7a57-4f3e-9d0c-0a7f2b9e1c01",
      workspace_id: "ws-1",
      title: "Written offline",
      icon: "",
      parent_id: null,
      created_by: "u-ada",
    });
    assert.equal(ok("get_sync_queue_count"), 2);
    server.clearRules();
    await waitFor("the offline edits on the server", () => serverPage("p-2")?.title === "Renamed offline" && serverPage(created.id)?.title === "Written offline", ENGINE_WAIT);
    await waitFor("an empty queue", () => ok("get_sync_queue_count") === 0);
    await ui.waitForNode("push button", "All synced", ENGINE_WAIT);
    // The sidebar reads again what the server now holds.
    await ui.waitForNode("tree item", "Renamed offline");
    await ui.waitForNode("tree item", "Written offline");
    screenshot("window-sync-replayed");

    // A conflict kept as the server's version: nothing is sent, the cache holds the server's copy.
    serverDown();
    ok("update_page_locally", { page_id: "p-1", params: { title: "Mine" } });
    await changeOnServer("p-1", { title: "Theirs" });
    server.clearRules();
    await waitFor("the conflict", () => attention().some((e) => e.status === "conflict"), ENGINE_WAIT);
    await openPanel();
    await ui.waitForNode("push button", "Keep server version");
    await ui.waitForText("Edit page");
    screenshot("window-sync-conflict");
    const writesBefore = server.log.filter((r) => r.method !== "GET").length;
    ui.action("push button", "Keep server version");
    await waitFor("the conflict settled", () => attention().length === 0 && ok("get_sync_queue_count") === 0);
    await waitFor("the server's copy in the cache", () => ok("get_cached_page", { page_id: "p-1" }).title === "Theirs");
    await ui.waitForNode("tree item", "Theirs");
    assert.equal(server.log.filter((r) => r.method !== "GET").length, writesBefore, "nothing sent to the server");
    assert.equal(serverPage("p-1").title, "Theirs");

    // A conflict overwritten: the change goes without its base version and the server takes it.
    serverDown();
    ok("update_page_locally", { page_id: "p-2", params: { title: "Local wins" } });
    await changeOnServer("p-2", { title: "Remote edit" });
    server.clearRules();
    await waitFor("the second conflict", () => attention().some((e) => e.status === "conflict"), ENGINE_WAIT);
    await openPanel();
    ui.action("push button", "Overwrite server");
    await waitFor("the local title on the server", () => serverPage("p-2").title === "Local wins", ENGINE_WAIT);
    const patches = server.log.filter((r) => r.method === "PATCH" && r.path === "/api/v1/pages/p-2");
    assert.deepEqual(patches.slice(-2).map((r) => "base_updated_at" in r.body), [true, false]);
    await ui.waitForNode("tree item", "Local wins");
    await waitFor("an empty queue", () => ok("get_sync_queue_count") === 0 && attention().length === 0);

    // A creation the server refuses is dead-lettered; Discard removes the entry and the local page.
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/pages", status: 400, body: { error: "Invalid page" } });
    ok("create_page_locally", { page_id: "p-refused", workspace_id: "ws-1", title: "Refused page", icon: "", parent_id: null, created_by: "u-ada" });
    await waitFor("the dead letter", () => attention().some((e) => e.entity_id === "p-refused" && e.status === "failed"), ENGINE_WAIT);
    await openPanel();
    await ui.waitForText("HTTP 400: Invalid page");
    await ui.waitForText("Create page");
    screenshot("window-sync-dead-letter");
    ui.action("push button", "Discard");
    await waitFor("the dead letter discarded", () => attention().length === 0);
    assert.equal(local("get_cached_page", { page_id: "p-refused" }).err, "Query returned no rows");
    await ui.waitForNode("push button", "All synced", ENGINE_WAIT);
    server.clearRules();

    // A restart without the server shows what the cache holds: the server's versions kept above.
    await stopProgram(program);
    serverDown();
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.waitForNode("tree item", "Theirs");
    await ui.waitForNode("tree item", "Local wins");
    assert.ok(!ui.find("tree item", "Mine"), "the dropped local title is gone");
    screenshot("window-sync-offline-restart");
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
