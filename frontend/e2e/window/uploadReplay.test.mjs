// Offline uploads reach the server when it comes back: two files added while the server was away wait
// as pending uploads with their queue entries (as the offline upload leaves them) and a cached page body
// references one of them by its local URL. After a restart without the server the page still opens from
// the cache. When the server returns, the program's next sync cycles replay the queue: the upload the
// server refuses with 503 is dead-lettered with the server's text (the sync panel names it), the other
// reaches the server with the picked bytes, no cached body keeps its local URL, the file is cached under
// the server's id and the pending copy is gone.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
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
import { ask, png } from "./fixtures.mjs";

export default async function uploadReplay() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  try {
    program = startProgram(dirs);
    await signIn();
    await ui.waitForNode("link", "Getting started");
    await ui.action("link", "Getting started");
    await ui.waitForText("Getting started body");
    await waitFor(
      "the page body in the local cache",
      () => ask(dirs, "get_cached_page", { page_id: "p-1" }).ok?.content,
    );
    await stopProgram(program);
    // The server goes away; its data and sessions stay for its return.
    await server.close();

    const refused = { id: randomUUID(), name: "refused.png", bytes: png(20, 10, 3) };
    const picked = { id: randomUUID(), name: "drawing.png", bytes: png(40, 30, 7) };
    const localUrl = `tamri-local://localhost/${picked.id}`;
    const page = ask(dirs, "get_cached_page", { page_id: "p-1" }).ok;
    const body = {
      ...page.content,
      content: [...page.content.content, { type: "image", attrs: { src: localUrl, alt: "drawing" } }],
    };
    const planted = invoke(dirs, [
      ...[refused, picked].flatMap((f) => [
        {
          cmd: "save_pending_upload",
          args: { temp_id: f.id, data_base64: f.bytes.toString("base64"), filename: f.name, content_type: "image/png" },
        },
        {
          cmd: "enqueue_sync_entry",
          args: {
            operation: "uploadFile",
            entity_type: "file",
            entity_id: f.id,
            payload: JSON.stringify({
              workspace_id: "ws-1",
              temp_id: f.id,
              filename: f.name,
              content_type: "image/png",
            }),
          },
        },
      ]),
      { cmd: "cache_page", args: { page: { ...page, content: body } } },
    ]);
    assert.ok(
      planted.every((a) => "ok" in a),
      JSON.stringify(planted),
    );

    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.waitForNode("link", "Getting started");
    await ui.action("link", "Getting started");
    await ui.waitForText("Getting started body");
    screenshot("window-upload-offline");

    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/files",
      status: 503,
      body: { error: "Storage is down" },
      times: 1,
    });
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    // Within two sync cycles of 15 s the queue is replayed.
    await waitFor("the replayed upload", () => server.data.files.length === 1, 40_000);
    const stored = server.data.files[0];
    assert.equal(stored.filename, "drawing.png");
    assert.ok(stored.bytes.equals(picked.bytes), "the server holds the picked bytes");
    const serverUrl = `http://localhost:8080/api/v1/files/${stored.id}/content`;

    await waitFor(
      "the queue's counts",
      () => ask(dirs, "get_sync_queue_count").ok === 0 && ask(dirs, "get_failed_sync_entries").ok?.length === 1,
    );
    const [failed] = ask(dirs, "get_failed_sync_entries").ok;
    assert.equal(failed.entity_id, refused.id);
    assert.equal(failed.status, "failed");
    assert.equal(failed.last_error, "Storage is down");
    assert.equal(
      ask(dirs, "read_pending_upload", { temp_id: refused.id }).ok,
      refused.bytes.toString("base64"),
      "the refused file waits for a retry",
    );
    // The sync panel names the refused upload with the server's text.
    const dot = await ui.waitForNode("push button", "Sync error");
    if (!dot.states.includes("expanded")) await ui.action("push button", "Sync error");
    await ui.waitForText("Storage is down");
    await ui.waitForNode("push button", "Retry");
    screenshot("window-upload-dead-lettered");

    // No cached body keeps the device-only address: the replay rewrites it to the server's, and the
    // page's own document (which never held the planted picture) or the server's body may replace it.
    const cachedBody = () => JSON.stringify(ask(dirs, "get_cached_page", { page_id: "p-1" }).ok.content);
    await waitFor("no local URL in the cached body", () => !cachedBody().includes(localUrl));
    const files = ask(dirs, "list_cached_file_urls").ok;
    assert.deepEqual(files, [{ server_url: serverUrl, local_url: `tamri-local://localhost/${stored.id}.png` }]);
    assert.match(ask(dirs, "read_pending_upload", { temp_id: picked.id }).err, /^pending file not found/);
    screenshot("window-upload-replayed");
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
