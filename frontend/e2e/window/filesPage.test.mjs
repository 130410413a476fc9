// Files in the real window: a page holding a picture and an attached file shows both from the server;
// the Files page lists the user's files with their usage, saves a file where the user picks in the save
// dialog (from its download button and from its name: the window stays the app) and deletes one after
// asking, on the server only: the copy in the local file cache stays.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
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
import { ask, png, storeFile } from "./fixtures.mjs";

/**
 * Opens the save dialog with `open` and saves at `path`: the dialog's name field has the focus with the
 * proposed name selected: the path replaces it; then its Save button.
 */
/** Saves through the save dialog that `open` opens, to `path`; the app then tells `message` (a toast). */
async function saveThroughDialog(open, path, message) {
  await open();
  await waitFor("the save dialog", () => ui.nodes().some((n) => n.role === "file chooser"));
  await waitFor("the name field to take the path", () => ui.trySetFocusedText(path));
  screenshot("window-files-save-dialog");
  const told = await ui.catchText(message);
  // (The dialog's Save button: Return may first take a completion the name field offers.)
  await ui.action("push button", "Save");
  await waitFor(`the file at ${path}`, () => existsSync(path));
  await told.seen;
}

export default async function filesPage() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  const picture = png(160, 90, 5);
  const pictureUrl = storeFile(server, "f-pic", "harbour.png", picture);
  const reportUrl = storeFile(server, "f-doc", "report.pdf", Buffer.from("%PDF-1.4 report"), "application/pdf");
  const page = server.data.pages.find((p) => p.id === "p-1");
  page.content = {
    type: "doc",
    content: [
      { type: "paragraph", content: [{ type: "text", text: "Getting started body" }] },
      { type: "image", attrs: { src: pictureUrl, alt: "harbour.png" } },
      {
        type: "fileAttachment",
        attrs: {
          url: reportUrl,
          fileId: "f-doc",
          filename: "report.pdf",
          contentType: "application/pdf",
          sizeBytes: 15,
        },
      },
    ],
  };
  let program;
  try {
    program = startProgram(dirs);
    await signIn();
    await ui.click("tree item", "Getting started");
    await ui.waitForNode("image", "harbour.png");
    await ui.waitForNode("link", /report\.pdf/);
    assert.ok(!ui.has("Image not found"));
    screenshot("window-page-files");

    // A local copy of the picture, as a prefetch or an upload leaves it.
    const cached = invoke(dirs, [
      {
        cmd: "cache_file_data",
        args: {
          file_id: "f-pic",
          data_base64: picture.toString("base64"),
          filename: "harbour.png",
          content_type: "image/png",
          server_url: pictureUrl,
        },
      },
    ]);
    assert.ok("ok" in cached[0], JSON.stringify(cached));

    await ui.action("link", "Files");
    await ui.waitForText("My Files");
    await ui.waitForText("2 files · ");
    await ui.waitForNode("link", "harbour.png");
    screenshot("window-files-page");

    // The download button: the save dialog opens on the file's name; the user types where it goes.
    const saved = join(dirs.data, "..", "saved");
    mkdirSync(saved, { recursive: true });
    const reportCopy = join(saved, "report-copy.pdf");
    await saveThroughDialog(
      () => ui.click("push button", "Download report.pdf"),
      reportCopy,
      `Saved report.pdf to ${reportCopy}`,
    );
    assert.deepEqual(readFileSync(join(saved, "report-copy.pdf")), Buffer.from("%PDF-1.4 report"));
    // The file's name saves it too; the window is still the app's Files page.
    await saveThroughDialog(
      () => ui.click("link", "harbour.png"),
      join(saved, "harbour.png"),
      `Saved harbour.png to ${join(saved, "harbour.png")}`,
    );
    assert.ok(readFileSync(join(saved, "harbour.png")).equals(picture), "the saved picture holds the server's bytes");
    assert.ok(ui.has("My Files") && ui.find("link", "report.pdf"), "the window still shows the Files page");
    screenshot("window-files-saved");

    await ui.action("push button", "Delete harbour.png");
    await ui.waitForText('Delete "harbour.png"?');
    await ui.waitForNode("push button", "Cancel");
    screenshot("window-files-confirm");
    const deleted = await ui.catchText("File deleted");
    await ui.action("push button", "Delete");
    await deleted.seen;
    await ui.waitForText("1 file · 15 B total");
    assert.deepEqual(
      server.data.files.map((f) => f.id),
      ["f-doc"],
    );
    const local = ask(dirs, "list_cached_file_urls").ok;
    assert.ok(
      local.some((f) => f.server_url === pictureUrl),
      "the local copy stays in the cache",
    );
    await waitFor("the deleted row to go", () => !ui.find("link", "harbour.png"));
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
