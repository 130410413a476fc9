// The page editor across a server outage: typing online reaches the server's document; with the server
// gone typing goes on and is kept on this device; after a restart without the server the page opens
// editable from the local store with every word; when the server is back (changed meanwhile by another
// user) the document holds both sets of changes, opening the page again shows the merge banner naming
// the other author, and "Restore my offline copy" brings the offline version back.
import assert from "node:assert/strict";
import { appendParagraph, connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { editorIsEditable, editorText, signInAs, typeAtEnd } from "./editing.mjs";
import { newDirs, screenshot, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";

const serverText = (server, id) => JSON.stringify(server.data.pages.find((p) => p.id === id).content);

export default async function editorOffline() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  let grace;
  try {
    program = startProgram(dirs);
    await signInAs("ada@example.com");
    await ui.click("tree item", "Getting started");
    await waitFor("the editable page", () => editorIsEditable());
    await typeAtEnd(" typed online");
    await waitFor("the server's document", () => serverText(server, "p-1").includes("typed online"));
    await ui.waitForText("Saved");
    screenshot("window-editor-online");

    // The server goes away: typing goes on, kept on this device.
    await server.close();
    await ui.waitForText("Editing offline");
    await typeAtEnd(" typed offline");
    await ui.waitForText("Saved on this device");
    screenshot("window-editor-offline");
    await stopProgram(program);

    // A restart without the server: the page opens editable from the local store with every word.
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.click("tree item", "Getting started");
    await waitFor("the page from the local store", () => editorText().includes("Getting started body typed online typed offline"));
    await waitFor("the editable page", () => editorIsEditable());
    await typeAtEnd(" after restart");
    await ui.waitForText("Saved on this device");
    assert.ok(!serverText(server, "p-1").includes("typed offline"), "nothing reached the stopped server");

    // Meanwhile another user changes the page; then the server comes back.
    const side = await server.listen(0);
    grace = connectClient(side, "p-1", await signInToken(side, "grace@example.com"));
    await grace.synced;
    appendParagraph(grace.doc, "Grace was here");
    await waitFor("Grace's change on the server", () => serverText(server, "p-1").includes("Grace was here"));
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});

    // After the sync the document holds both sets of changes, here and on the server.
    await waitFor("Grace's change in the window", () => editorText().includes("Grace was here"), 60_000);
    await waitFor("the offline words on the server", () => serverText(server, "p-1").includes("typed offline after restart"));
    assert.match(editorText(), /Getting started body typed online typed offline after restart/);
    await ui.waitForGone("You are offline.", 60_000);

    // Opening the page again reconciles the offline copy: the merge banner names Grace.
    await ui.click("tree item", "Meeting notes");
    await ui.waitForText("Meeting notes body");
    await ui.click("tree item", "Getting started");
    await ui.waitForText("Grace Hopper also edited this page while you were offline. Both sets of changes were merged.");
    screenshot("window-editor-merge-banner");
    const copy = server.data.versions.find((v) => v.page_id === "p-1" && v.label === "offline-copy");
    assert.ok(copy && copy.author_id === "u-ada", "the offline copy is kept as a version");
    assert.ok(!JSON.stringify(copy.content).includes("Grace was here"));

    ui.action("push button", "Restore my offline copy");
    await ui.waitForText("Your offline copy was restored");
    await waitFor("the offline copy in the window", () => !editorText().includes("Grace was here") && editorText().includes("after restart"));
    await waitFor("the offline copy on the server", () => !serverText(server, "p-1").includes("Grace was here"));
    screenshot("window-editor-restored");
  } finally {
    grace?.destroy();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
