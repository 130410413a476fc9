// No session: the sign-in page under the title bar; a password sign-in leads into the application;
// a restart with the server gone shows the application from the local cache with the offline banner.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { invoke, newDirs, screenshot, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";

export default async function signIn() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  try {
    program = startProgram(dirs);
    await ui.waitForText("Welcome back");
    await ui.waitForNode("push button", "Minimize");
    screenshot("window-login");
    assert.match(execFileSync("xwininfo", ["-root", "-tree"]).toString(), /"Tamri"/, "a window titled Tamri");
    assert.equal(server.seen("GET", "/api/v1/me"), false, "no session check without a session");

    await ui.focus("entry", "Email you@example.com");
    ui.type("ada@example.com");
    await ui.focus("password text", "Password ••••••••");
    ui.type("password123");
    await ui.action("push button", "Sign in");
    await ui.waitForNode("tree item", "Meeting notes");
    await ui.waitForText("Ada Lovelace");
    screenshot("window-signed-in");
    assert.equal(server.log.find((r) => r.path === "/api/v1/auth/login").body.email, "ada@example.com");
    assert.ok(!program.stderrText.includes("password123"), "the password never reaches the log");
    // The pages reached the native cache before the restart below.
    await waitFor("the cached pages", () => {
      const [answer] = invoke(dirs, [{ cmd: "get_cached_page_summaries", args: { workspace_id: "ws-1" } }]);
      return Array.isArray(answer?.ok) && answer.ok.length === 2;
    });
    await stopProgram(program);

    await server.close();
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.waitForNode("tree item", "Getting started");
    await ui.waitForNode("tree item", "Meeting notes");
    assert.ok(ui.has("Ada Lovelace"), "the cached user");
    screenshot("window-offline");
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
