// Files in chromium: the Files page against the local workspace server (list, sort, delete) and the image
// compression before an upload.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { build } from "vite";
import { harness as h, shot, signIn, until } from "./context.mjs";
import { root } from "../harness.mjs";
import { png } from "../window/fixtures.mjs";

function seedFile(id, filename, size, createdAt, type = "application/octet-stream", createdBy = "u-ada") {
  h().workspace.data.files.push({
    id,
    workspace_id: "ws-1",
    filename,
    content_type: type,
    size_bytes: size,
    url: `/api/v1/files/${id}/content`,
    created_by: createdBy,
    created_at: createdAt,
    bytes: Buffer.alloc(size, 7),
  });
}

const rowNames = (page) => page.locator(".files-table tbody tr .files-name").allTextContents();

describe("the Files page", () => {
  it("lists the user's files with their usage, sorts them and deletes one after asking", async () => {
    seedFile("f-old", "notes.txt", 2048, "2026-01-01T10:00:00Z", "text/plain");
    seedFile("f-new", "Holiday.png", 3 * 1024 * 1024, "2026-03-01T10:00:00Z", "image/png");
    seedFile("f-mid", "archive.zip", 512, "2026-02-01T10:00:00Z", "application/zip");
    seedFile("f-other", "someone-elses.pdf", 100, "2026-02-02T10:00:00Z", "application/pdf", "u-other");
    h().workspace.setConfig({ storageLimitBytes: 4 * 1024 * 1024 });
    const page = await h().newPage();
    await signIn(page);
    // A local copy of the file that is deleted below: deleting on the server leaves it in the cache.
    await page.evaluate(() =>
      window.__TAMRI_INTERNALS__.invoke("cache_file_data", {
        file_id: "f-new",
        data_base64: "AAAA",
        filename: "Holiday.png",
        content_type: "image/png",
        server_url: "kept-locally",
      }),
    );
    await page.getByRole("link", { name: "Files" }).click();
    await page.getByRole("heading", { name: "My Files" }).waitFor();
    await page.getByText("Files you've uploaded across all workspaces").waitFor();
    await page.locator(".files-table").waitFor();
    assert.deepEqual(await rowNames(page), ["Holiday.png", "archive.zip", "notes.txt"]);
    const usage = page.getByTestId("usage-card");
    assert.match(await usage.textContent(), /3\.0 MB \/ 4\.0 MB/);
    assert.match(await usage.textContent(), /1021\.5 KB remaining · 75\.1% used/);
    assert.equal(await page.locator(".usage-fill.usage-warning").count(), 1);
    await page.getByText("3 files · 3.0 MB total").waitFor();
    const link = page.getByRole("link", { name: "Holiday.png", exact: true });
    assert.equal(await link.getAttribute("href"), `${h().apiUrl}/api/v1/files/f-new/content`);
    await shot(page, "files-page");

    // Downloads fetch the file with the user's token and hand its bytes to the save dialog; on a slow
    // link the row shows how far the download is.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: 1_000_000,
      uploadThroughput: -1,
    });
    await page.getByRole("button", { name: "Download Holiday.png" }).click();
    const progress = page.getByRole("progressbar", { name: "Downloading Holiday.png" });
    await progress.waitFor();
    await until(
      "a share of the download",
      async () => Number((await progress.getAttribute("aria-valuenow").catch(() => null)) ?? 0) > 0,
    );
    await shot(page, "files-download-progress");
    await page.getByText("Saved Holiday.png to /saved/Holiday.png").waitFor();
    await cdp.send("Network.emulateNetworkConditions", {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: -1,
    });
    assert.equal(await progress.count(), 0);
    const saved = () =>
      page.evaluate(() =>
        window.__standin.saved.map((s) => ({
          name: s.name,
          size: atob(s.dataBase64).length,
          first: atob(s.dataBase64).charCodeAt(0),
        })),
      );
    assert.deepEqual(await saved(), [{ name: "Holiday.png", size: 3 * 1024 * 1024, first: 7 }]);
    const download = h().workspace.log.findLast((r) => r.path === "/api/v1/files/f-new/content");
    assert.match(download.authorization ?? "", /^Bearer /);
    // The file's name saves it the same way; the page stays where it is.
    await link.click();
    await until("the second save", async () => (await saved()).length === 2);
    assert.equal((await saved())[1].name, "Holiday.png");
    assert.ok(page.url().endsWith("/app/files"), page.url());

    await page.getByRole("button", { name: "Name", exact: true }).click();
    assert.deepEqual(await rowNames(page), ["archive.zip", "Holiday.png", "notes.txt"]);
    await page.getByRole("button", { name: "Name", exact: true }).click();
    assert.deepEqual(await rowNames(page), ["notes.txt", "Holiday.png", "archive.zip"]);
    await page.getByRole("button", { name: "Size", exact: true }).click();
    assert.deepEqual(await rowNames(page), ["Holiday.png", "notes.txt", "archive.zip"]);
    assert.equal(await page.locator("th[aria-sort=descending]").textContent(), "Size");

    await page.getByRole("button", { name: "Delete Holiday.png" }).click();
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("heading", { name: 'Delete "Holiday.png"?' }).waitFor();
    await dialog
      .getByText("This cannot be undone. Any pages that reference this file will show a broken image or link.")
      .waitFor();
    await shot(page, "files-confirm-delete");
    // The focus starts on Cancel; Escape closes the question as Cancel does.
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Cancel");
    await page.keyboard.press("Escape");
    assert.equal(await dialog.count(), 0);
    await page.getByRole("button", { name: "Delete Holiday.png" }).click();
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await dialog.count(), 0);
    assert.ok(
      h().workspace.data.files.some((f) => f.id === "f-new"),
      "cancel deletes nothing",
    );

    await page.getByRole("button", { name: "Delete Holiday.png" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("File deleted").waitFor();
    await page.getByText("2 files · 2.5 KB total").waitFor();
    assert.deepEqual(await rowNames(page), ["notes.txt", "archive.zip"]);
    assert.ok(!h().workspace.data.files.some((f) => f.id === "f-new"));
    assert.ok(h().workspace.log.some((r) => r.method === "DELETE" && r.path === "/api/v1/files/f-new"));
    const local = await page.evaluate(() => window.__TAMRI_INTERNALS__.invoke("list_cached_file_urls"));
    assert.deepEqual(local, [{ server_url: "kept-locally", local_url: "tamri-local://localhost/f-new.png" }]);
    await page.context().close();
  });

  it("shows the empty state, the server's message when loading fails, and a failed deletion", async () => {
    const page = await h().newPage();
    await signIn(page);
    await page.getByRole("link", { name: "Files" }).click();
    await page.getByText("No files uploaded yet").waitFor();
    await page.getByText("Files you attach to pages will appear here").waitFor();
    await shot(page, "files-empty");

    seedFile("f-1", "kept.txt", 10, "2026-01-01T10:00:00Z", "text/plain");
    h().workspace.addRule({
      method: "DELETE",
      path: "/api/v1/files/f-1",
      status: 500,
      body: { error: "Storage is busy" },
      times: 1,
    });
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByRole("link", { name: "kept.txt", exact: true }).waitFor();
    await page.getByRole("button", { name: "Delete kept.txt" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("Storage is busy").waitFor();
    assert.deepEqual(await rowNames(page), ["kept.txt"]);

    h().workspace.addRule({
      method: "GET",
      path: "/api/v1/me/storage",
      status: 500,
      body: { error: "Storage unavailable" },
      times: 1,
    });
    await page.getByRole("button", { name: "Refresh" }).click();
    await page.getByText("Storage unavailable").waitFor();
    await page.context().close();
  });
});

describe("uploads", () => {
  it("with the level 'medium' a 4000 x 3000 PNG is sent as a 1600 x 1200 JPEG named .jpg, showing the overlay meanwhile", async () => {
    // The request layer and the compression, bundled on their own and run in the page.
    const out = join(root, "e2e", "output", "upload-bundle");
    await build({
      root,
      logLevel: "warn",
      build: {
        outDir: out,
        emptyOutDir: true,
        lib: { entry: join(root, "src", "lib", "api", "client.ts"), formats: ["es"], fileName: "client" },
      },
    });
    const page = await h().newPage();
    await signIn(page);
    const { readFileSync } = await import("node:fs");
    const source = readFileSync(join(out, "client.js"), "utf8");
    await page.evaluate(
      async ({ source, apiUrl }) => {
        const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
        const { ApiClient } = await import(url);
        window.__uploadClient = new ApiClient({ baseUrl: apiUrl });
      },
      { source, apiUrl: h().apiUrl },
    );
    const uploading = page.evaluate(async () => {
      // A noisy picture, so the JPEG is much smaller than the PNG.
      const canvas = document.createElement("canvas");
      canvas.width = 4000;
      canvas.height = 3000;
      const context = canvas.getContext("2d");
      const pixels = context.createImageData(4000, 3000);
      for (let i = 0; i < pixels.data.length; i++) pixels.data[i] = (i * 2654435761) % 251;
      context.putImageData(pixels, 0, 0);
      const png = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
      const file = new File([png], "Big Picture.png", { type: "image/png" });
      localStorage.setItem("tm_image_compression", "medium");
      const overlay = new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          const node = document.querySelector(".compress-overlay");
          if (node) resolve(node.textContent);
        });
        seen.observe(document.body, { childList: true, subtree: true });
      });
      const record = await window.__uploadClient.uploadFile("ws-1", file);
      return {
        record,
        pngSize: file.size,
        overlay: await overlay,
        overlayGone: !document.querySelector(".compress-overlay"),
      };
    });
    await page.locator(".compress-overlay").waitFor();
    const result = await uploading;
    const stored = h().workspace.data.files.at(-1);
    assert.equal(stored.filename, "Big Picture.jpg");
    assert.equal(stored.content_type, "image/jpeg");
    assert.ok(stored.size_bytes < result.pngSize, "the JPEG is smaller");
    assert.equal(stored.bytes.subarray(0, 2).toString("hex"), "ffd8", "JPEG bytes");
    // The JPEG's frame header holds its height and width.
    const sof = stored.bytes.indexOf(Buffer.from([0xff, 0xc0]));
    assert.deepEqual([stored.bytes.readUInt16BE(sof + 5), stored.bytes.readUInt16BE(sof + 7)], [1200, 1600]);
    assert.equal(result.record.url, `${h().apiUrl}/api/v1/files/${stored.id}/content`);
    assert.equal(result.overlay, "Compressing image…");
    assert.equal(result.overlayGone, true);

    // Without a level the picked file goes unchanged.
    const plain = await page.evaluate(async () => {
      localStorage.removeItem("tm_image_compression");
      const file = new File([new Uint8Array([137, 80, 78, 71])], "tiny.png", { type: "image/png" });
      return (await window.__uploadClient.uploadFile("ws-1", file)).filename;
    });
    assert.equal(plain, "tiny.png");
    assert.equal(h().workspace.data.files.at(-1).size_bytes, 4);
    await page.context().close();
  });
});

describe("files in the page editor", () => {
  const editorOf = (page) => page.locator(".page-editor-content");
  async function openPage(page, title) {
    await page.getByRole("treeitem", { name: title }).click();
    await page.getByTestId("page-title").filter({ hasText: title }).waitFor();
    await page.locator('[data-testid="page-editor"][data-collab-state="ready"]').waitFor();
  }
  /** Pastes (or drops, at the editor's top) files made in the page from [name, type, bytes] triples. */
  const transfer = (page, kind, files) =>
    editorOf(page).evaluate(
      (root, { kind, files }) => {
        const data = new DataTransfer();
        for (const [name, type, bytes] of files) data.items.add(new File([new Uint8Array(bytes)], name, { type }));
        const box = root.getBoundingClientRect();
        const event =
          kind === "paste"
            ? new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true })
            : new DragEvent("drop", {
                dataTransfer: data,
                clientX: box.left + 20,
                clientY: box.top + 10,
                bubbles: true,
                cancelable: true,
              });
        root.dispatchEvent(event);
      },
      { kind, files },
    );
  const PICTURE = [...png(120, 80, 5)];
  const serverPage = (id) => h().workspace.data.pages.find((p) => p.id === id);

  it("a pasted picture, a dropped document and a picked file are uploaded and go into the page", async () => {
    const page = await h().newPage();
    await signIn(page);
    await openPage(page, "Getting started");
    await editorOf(page).click();
    await transfer(page, "paste", [["image.png", "image/png", PICTURE]]);
    // The picture shows from the server's file (fetched with the user's token), named after the paste.
    const picture = editorOf(page).locator(".page-image img");
    await picture.waitFor();
    await page.waitForFunction(
      () =>
        document.querySelector(".page-image img")?.complete &&
        document.querySelector(".page-image img").naturalWidth === 120,
    );
    const pasted = h().workspace.data.files.at(-1);
    assert.match(pasted.filename, /^pasted-\d{8}-\d{6}\.png$/);
    assert.deepEqual([...pasted.bytes], PICTURE);
    assert.match(await picture.getAttribute("src"), /^blob:/);

    await transfer(page, "drop", [["notes.pdf", "application/pdf", [37, 80, 68, 70]]]);
    await editorOf(page)
      .getByRole("link", { name: /notes\.pdf/ })
      .waitFor();
    // Dropped inside the first line, the attachment goes in after it rather than splitting it.
    assert.equal(await editorOf(page).locator("p").first().textContent(), "Getting started body");
    const pdf = h().workspace.data.files.find((f) => f.filename === "notes.pdf");
    assert.equal(
      await editorOf(page)
        .getByRole("link", { name: /notes\.pdf/ })
        .getAttribute("href"),
      `${h().apiUrl}/api/v1/files/${pdf.id}/content`,
    );

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Add an image or a file" }).click();
    await (await chooser).setFiles({ name: "table.csv", mimeType: "text/csv", buffer: Buffer.from("a,b\n1,2\n") });
    await editorOf(page)
      .getByRole("link", { name: /table\.csv/ })
      .waitFor();
    // The attachment dropped just before (still selected) stays; the picked file goes in after it.
    assert.deepEqual(await editorOf(page).locator(".file-attachment a").allTextContents(), ["notes.pdf", "table.csv"]);
    await shot(page, "editor-files");

    // The collaborative document reaches the server's copy of the page with the server's URLs.
    const body = () => JSON.stringify(serverPage("p-1").content);
    await until("the page body on the server", () => body().includes(pasted.id) && body().includes(pdf.id)).catch(
      (error) => {
        throw new Error(`${error.message}: ${body()}`);
      },
    );
    assert.ok(body().includes(`/api/v1/files/${pasted.id}/content`), body());
    await page.context().close();
  });

  it("offline a pasted picture becomes a pending upload in the page at once", async () => {
    const page = await h().newPage();
    await signIn(page);
    await openPage(page, "Getting started");
    await editorOf(page).click();
    await page.evaluate(() => window.dispatchEvent(new Event("offline")));
    const before = h().workspace.log.length;
    await transfer(page, "paste", [["drawing.png", "image/png", PICTURE]]);
    // Chromium cannot load the program's own scheme: the view says so, with the local URL in the page.
    await editorOf(page).getByText("Image not found").waitFor();
    const entry = (await page.evaluate(() => JSON.parse(localStorage.getItem("__standin_db")).queue)).at(-1);
    assert.equal(entry.operation, "uploadFile");
    const payload = JSON.parse(entry.payload);
    assert.deepEqual(Object.keys(payload), ["workspace_id", "temp_id", "filename", "content_type"]);
    assert.equal(payload.filename, "drawing.png");
    await editorOf(page).locator(`.page-image[data-src="tamri-local://localhost/${entry.entity_id}"]`).waitFor();
    assert.ok(
      !h()
        .workspace.log.slice(before)
        .some((r) => r.path.endsWith("/files")),
      "nothing sent while offline",
    );
    await page.context().close();
  });
});
