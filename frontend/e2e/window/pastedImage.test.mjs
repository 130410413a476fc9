// A picture pasted into a page while the server is away: it shows at once from the program's local
// file URL, again after a restart without the server, and when the server is back the next sync cycles
// upload it; once the page is read again the server's document and the local cache point at the
// server's file, which this window and a second client both show.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { editorIsEditable, signInAs, EDITOR } from "./editing.mjs";
import { newDirs, screenshot, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";
import { ask, png } from "./fixtures.mjs";

const LOCAL = "tamri-local://localhost/";
const serverBody = (server) => JSON.stringify(server.data.pages.find((p) => p.id === "p-1").content);
/** The picture the page shows: an image node named after the pasted file, and no "Image not found". */
const pictureShows = () => !!ui.find("image", /^pasted-\d{8}-\d{6}\.png$/) && !ui.has("Image not found");

export default async function pastedImage() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  let second;
  try {
    program = startProgram(dirs);
    await signInAs("ada@example.com");
    await ui.click("tree item", "Getting started");
    await waitFor("the editable page", () => editorIsEditable());

    await server.close();
    await ui.waitForText("Editing offline");
    const picture = png(64, 48, 11);
    const file = join(dirs.data, "..", "picture.png");
    writeFileSync(file, picture);
    // The picture goes onto the clipboard (xclip keeps serving it) and is pasted into the page.
    execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-i", file], { stdio: "ignore" });
    await ui.click(...EDITOR);
    ui.key("ctrl+End");
    ui.key("ctrl+v");

    await waitFor("the pending upload", () => ask(dirs, "get_sync_queue_count").ok === 1);
    const [entry] = ask(dirs, "get_sync_queue_entries").ok;
    assert.equal(entry.operation, "uploadFile");
    const tempId = entry.entity_id;
    const pending = Buffer.from(ask(dirs, "read_pending_upload", { temp_id: tempId }).ok, "base64");
    assert.ok(pending.equals(picture), "the pending upload holds the copied picture's bytes");
    await waitFor("the picture from its local URL", pictureShows);
    screenshot("window-paste-offline");

    await stopProgram(program);
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.click("tree item", "Getting started");
    await waitFor("the picture after a restart", pictureShows);

    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    // Two sync cycles of 15 s.
    await waitFor("the upload on the server", () => server.data.files.length === 1, 40_000);
    const stored = server.data.files[0];
    assert.ok(stored.bytes.equals(picture), "the server holds the pasted picture's bytes");
    await waitFor("the empty queue", () => ask(dirs, "get_sync_queue_count").ok === 0);
    const serverUrl = `http://localhost:8080/api/v1/files/${stored.id}/content`;

    // The open editor points its document at the server's file once the upload is replayed, and the
    // server stores it; only a read of the page after that can bring the server's URL into the local cache.
    await waitFor("the server's URL in the server's document", () => serverBody(server).includes(serverUrl) && !serverBody(server).includes(LOCAL));
    // The page read again online.
    await ui.click("tree item", "Meeting notes");
    await ui.waitForText("Meeting notes body");
    await ui.click("tree item", "Getting started");
    await waitFor("the server's URL in the local cache", () => {
      const cached = JSON.stringify(ask(dirs, "get_cached_page", { page_id: "p-1" }).ok?.content ?? null);
      return cached.includes(serverUrl) && !cached.includes(LOCAL);
    });
    await waitFor("the picture from the server", pictureShows);
    screenshot("window-paste-replayed");

    // A second client reads the page's document: the picture's address is the server's, and it serves the bytes.
    const base = await server.listen(0);
    const token = await signInToken(base, "grace@example.com");
    second = connectClient(base, "p-1", token);
    await second.synced;
    const images = second.doc.getXmlFragment("default").toArray().filter((n) => n.nodeName === "image");
    assert.deepEqual(images.map((n) => n.getAttribute("src")), [serverUrl]);
    const answer = await fetch(`${base}/api/v1/files/${stored.id}/content`, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(answer.status, 200);
    assert.ok(Buffer.from(await answer.arrayBuffer()).equals(picture));
  } finally {
    second?.destroy();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
