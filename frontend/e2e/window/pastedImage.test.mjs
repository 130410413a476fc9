// Pictures added to a page online by paste, the file picker and a drag from another program, each with
// image compression off and on (a picture of about 10 MB sent as a far smaller JPEG among them): each is
// kept on the device and shows once the server is gone, and after a restart without it. Then a picture
// pasted while the server is away: it shows at once from the program's local file URL, again after a
// restart without the server, and when the server is back the next sync cycles upload it; once the page
// is read again the server's document and the local cache point at the server's file, which this window
// and a second client both show.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { editorIsEditable, signInAs } from "./editing.mjs";
import { newDirs, screenshot, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";
import { ask, png } from "./fixtures.mjs";
import { dropFile, pastePicture, pickFile, setCompression } from "./uploads.mjs";

const LOCAL = "tamri-local://localhost/";
const serverBody = (server) => JSON.stringify(server.data.pages.find((p) => p.id === "p-1").content);
/** The picture the page shows: an image node named after the pasted file, and no "Image not found". */
const PASTED_PNG = /^pasted-\d{8}-\d{6}\.png$/;
/** The names of the pictures added online, once known (the one pasted offline is none of them). */
const onlineNames = [];
/** The picture pasted offline: a pasted picture's image other than those added online, and none missing. */
const pictureShows = () =>
  ui.nodes().some((n) => n.role === "image" && PASTED_PNG.test(n.name) && !onlineNames.includes(n.name)) &&
  !ui.has("Image not found");
/** Every one of the pictures shows (by the names the page gives them) and none is missing. */
const picturesShow = (names) => () => {
  const nodes = ui.nodes();
  return (
    names.every((name) =>
      nodes.some((n) => n.role === "image" && (name instanceof RegExp ? name.test(n.name) : n.name === name)),
    ) && !nodes.some((n) => n.name === "Image not found" || n.text === "Image not found")
  );
};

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

    // Online: a picture by each way, compression off, then the same ways with compression on.
    const write = (name, bytes) => {
      const path = join(dirs.data, "..", name);
      writeFileSync(path, bytes);
      return path;
    };
    const uploaded = () => server.data.files.length;
    const online = [];
    const add = async (what, act, name) => {
      const before = uploaded();
      await act();
      await waitFor(`the upload of ${what}`, () => uploaded() === before + 1, 60_000);
      const node = await ui.waitForNode("image", name, 60_000);
      online.push(node.name);
      onlineNames.push(node.name);
    };
    await add(
      "a pasted picture",
      () => pastePicture(write("paste-off.png", png(64, 48, 21))),
      /^pasted-\d{8}-\d{6}\.png$/,
    );
    await add("a picked picture", () => pickFile(write("picked-small.png", png(80, 60, 22))), "picked-small.png");
    await add("a dropped picture", () => dropFile(write("dropped-small.png", png(72, 54, 23))), "dropped-small.png");
    await setCompression("B", "Smaller files; large images are scaled to 1600 pixels.");
    await ui.click("tree item", "Getting started");
    await waitFor("the editable page", () => editorIsEditable());
    await add(
      "a pasted picture, compressed",
      () => pastePicture(write("paste-on.png", png(400, 300, 24))),
      /^pasted-\d{8}-\d{6}\.jpg$/,
    );
    const large = png(1900, 1800, 25);
    assert.ok(large.length > 10_000_000, `the large picture has ${large.length} bytes`);
    await add(
      "a large picked picture, compressed",
      () => pickFile(write("picked-large.png", large)),
      "picked-large.jpg",
    );
    await add(
      "a dropped picture, compressed",
      () => dropFile(write("dropped-medium.png", png(500, 400, 26))),
      "dropped-medium.jpg",
    );
    const compressed = server.data.files.find((f) => f.filename === "picked-large.jpg");
    assert.equal(compressed.content_type, "image/jpeg");
    assert.ok(compressed.size_bytes < large.length / 2, `sent as ${compressed.size_bytes} bytes`);
    // Each upload is kept on the device under the server's address.
    const serverUrls = server.data.files.map((f) => `http://localhost:8080/api/v1/files/${f.id}/content`);
    await waitFor(
      "every upload in the file cache",
      () => {
        const cached = new Set((ask(dirs, "list_cached_file_urls").ok ?? []).map((f) => f.server_url));
        return serverUrls.every((url) => cached.has(url));
      },
      60_000,
    );
    await waitFor("the online pictures", picturesShow(online));
    screenshot("window-uploads-online");
    // Compression off again for what follows (a picture pasted offline is sent as it was picked).
    await setCompression("O", "Images are uploaded as they are.");
    await ui.click("tree item", "Getting started");
    await waitFor("the editable page", () => editorIsEditable());

    await server.close();
    await ui.waitForText("Editing offline");
    // The page opened again without the server: every picture from the device's copy.
    await ui.click("tree item", "Meeting notes");
    await ui.click("tree item", "Getting started");
    await waitFor("the online pictures without the server", picturesShow(online));
    screenshot("window-uploads-offline");
    await waitFor("the page editable offline", () => editorIsEditable());
    const picture = png(64, 48, 11);
    // The picture goes onto the clipboard and is pasted into the page.
    await pastePicture(write("picture.png", picture));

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
    await waitFor("the online pictures after a restart", picturesShow(online));
    screenshot("window-uploads-restart-offline");

    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    // Two sync cycles of 15 s.
    await waitFor("the upload on the server", () => server.data.files.length === online.length + 1, 40_000);
    const stored = server.data.files.at(-1);
    assert.ok(stored.bytes.equals(picture), "the server holds the pasted picture's bytes");
    await waitFor("the empty queue", () => ask(dirs, "get_sync_queue_count").ok === 0);
    const serverUrl = `http://localhost:8080/api/v1/files/${stored.id}/content`;

    // The open editor points its document at the server's file once the upload is replayed, and the
    // server stores it; only a read of the page after that can bring the server's URL into the local cache.
    await waitFor(
      "the server's URL in the server's document",
      () => serverBody(server).includes(serverUrl) && !serverBody(server).includes(LOCAL),
    );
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
    const images = second.doc
      .getXmlFragment("default")
      .toArray()
      .filter((n) => n.nodeName === "image");
    const sources = images.map((n) => n.getAttribute("src"));
    assert.equal(sources.length, online.length + 1);
    assert.equal(sources.at(-1), serverUrl);
    assert.ok(
      sources.every((src) => src.startsWith("http://localhost:8080/api/v1/files/")),
      sources.join(" "),
    );
    const answer = await fetch(`${base}/api/v1/files/${stored.id}/content`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.equal(answer.status, 200);
    assert.ok(Buffer.from(await answer.arrayBuffer()).equals(picture));
  } finally {
    second?.destroy();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
