// Changes that wait are shown and kept. A rename made offline and answered 503 on its replay stays shown
// in the tree (the server still has the old title) until it is delivered. Then the server restarts and
// forgets every session: the window asks to sign in again (no "You don't have access" screens), and
// signing in as the same user delivers the waiting rename.
import assert from "node:assert/strict";
import { TREE_ITEM, renameInTree } from "./steps.mjs";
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

const OFFLINE = "You are offline. Changes will sync automatically when you reconnect.";

export default async function sessionEnd() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  const unsent = () => invoke(dirs, [{ cmd: "get_unsent_sync_entries", args: {} }])[0].ok ?? [];
  const serverTitle = (id) => server.data.pages.find((p) => p.id === id).title;
  try {
    program = startProgram(dirs);
    await signIn();

    // Offline: the rename is a local edit with its queue entry.
    await server.close();
    await renameInTree("Meeting notes", "Notes renamed away");
    await ui.waitForText(OFFLINE);

    // Back, but the server answers 503 to the rename's replay: the tree keeps the new title while the
    // server's list (read again on reconnection) still has the old one.
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-2", status: 503, body: { error: "busy" } });
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    await waitFor(
      "the replay answered 503",
      () => server.log.some((r) => r.method === "PATCH" && r.path === "/api/v1/pages/p-2"),
      90_000,
    );
    const replayed = server.log.length;
    await waitFor(
      "the tree read from the server again",
      () =>
        server.log
          .slice(replayed)
          .some((r) => r.method === "GET" && r.path === "/api/v1/workspaces/ws-1/pages/summary"),
      60_000,
    );
    await ui.waitForGone(OFFLINE);
    assert.equal(serverTitle("p-2"), "Meeting notes");
    await ui.waitForNode(TREE_ITEM, "Notes renamed away");
    assert.equal(ui.find(TREE_ITEM, "Meeting notes"), null, "the server's older title is not shown");
    screenshot("window-pending-rename-shown");
    assert.equal(unsent().length, 1);

    // The server restarts and forgets the session (the rename is still waiting): the window asks to
    // sign in again, naming the account.
    server.clearRules();
    server.forgetSessions();
    // Any request finds the session gone: opening a page here, or one of the app's own that comes first
    // (a replay pass, a read), after which the tree is gone.
    if (ui.find(TREE_ITEM, "Getting started")) await ui.click(TREE_ITEM, "Getting started").catch(() => {});
    await ui.waitForText("Sign in again", 60_000);
    await ui.waitForText("Your session has ended. Sign in again as ada@example.com");
    assert.ok(!ui.has("You don't have access to this."));
    screenshot("window-session-ended");
    assert.equal(unsent().length, 1, "the waiting change is kept");

    // Signing in as the same user (the e-mail is filled in) delivers it.
    await ui.focus("password text", "Password ••••••••");
    ui.type("password123");
    await ui.action("push button", "Sign in");
    await ui.waitForNode(TREE_ITEM, "Notes renamed away");
    await waitFor("the rename on the server", () => serverTitle("p-2") === "Notes renamed away", 60_000);
    await waitFor("nothing left to send", () => unsent().length === 0, 60_000);
    screenshot("window-session-resumed");
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
