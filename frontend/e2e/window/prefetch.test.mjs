// Prefetch: signed in online to a workspace of 30 pages (bodies of about 20 KB, two pictures of about
// 20 KB each), the planner fills the local caches without any page being opened; with the server gone,
// every page opens from the cache and its pictures are in the file cache.
import assert from "node:assert/strict";
import { newDirs, screenshot, signIn, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";
import { ask, seedPicturePages } from "./fixtures.mjs";

export default async function prefetch() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  const pages = seedPicturePages(server, { count: 30 });
  let program;
  try {
    program = startProgram(dirs);
    await signIn(undefined, undefined, { text: "Ada Lovelace" });
    // Reading the window through the accessibility bus keeps the page's thread busy, and the planner would
    // take the slow answers for a weak link: from here on only the local database is watched.
    const started = Date.now();
    await waitFor(
      "the planner's passes",
      () => {
        const candidates = ask(dirs, "get_prefetch_candidates", { workspace_id: "ws-1" }).ok ?? [];
        const files = ask(dirs, "list_cached_file_urls").ok ?? [];
        return candidates.filter((c) => c.has_content).length === 30 && files.length === 60;
      },
      // One pass does it; a pass stopped by a misread link resumes within a few minutes.
      360_000,
    );
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    const opened = server.log.filter((r) => r.path.startsWith("/api/v1/pages/pic-")).length;
    const fileGets = server.log.filter((r) => r.path.startsWith("/api/v1/files/")).length;
    console.log(`# prefetch of 30 pages: ${seconds} s, ${opened} page reads, ${fileGets} file reads`);
    assert.equal(opened, 30, "each page body read once");
    assert.equal(fileGets, 60, "each picture read once");
    const candidates = ask(dirs, "get_prefetch_candidates", { workspace_id: "ws-1" }).ok;
    assert.ok(
      candidates.every((c) => c.last_viewed_at === null),
      "no page marked viewed by the prefetch",
    );
    assert.equal(ask(dirs, "get_sync_queue_count").ok, 0, "nothing queued by the prefetch");
    // Every file answer carried the token; no picture came from anywhere else.
    assert.ok(
      server.log
        .filter((r) => r.path.startsWith("/api/v1/files/"))
        .every((r) => r.authorization?.startsWith("Bearer ")),
    );
    await stopProgram(program);
    await server.close();

    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    // Each page from the page tree, by keyboard: most rows lie below the sidebar's fold.
    for (const page of pages) {
      await ui.waitForNode("tree item", page.title);
      await ui.focus("tree item", page.title);
      ui.key("Return");
      await ui.waitForText(`Body of ${page.title}`);
      // The first picture, near the top, shows from its local copy.
      await ui.waitForNode("image", `${page.title} picture 1`);
    }
    assert.ok(!ui.has("Image not found"));
    screenshot("window-prefetch-offline");
    const cached = ask(dirs, "get_cached_page", { page_id: pages[29].id }).ok;
    const images = cached.content.content.filter((n) => n.type === "image").map((n) => n.attrs.src);
    const local = new Map(ask(dirs, "list_cached_file_urls").ok.map((f) => [f.server_url, f.local_url]));
    assert.equal(images.length, 2);
    for (const src of images) assert.ok(local.has(src), `a local copy of ${src}`);
  } finally {
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
