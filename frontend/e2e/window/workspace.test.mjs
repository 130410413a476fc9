// The workspace through the real window: sign in; create a page, type its title, Enter and go on typing
// (the words land at the start of its body and reach the server), and a child page; rename the child in
// the tree (F2), move it to the top level through the app's own context menu, favourite a page from its
// screen; then with the server gone rename a page and create one (local edits, queued natively); restart
// the program while the server is still down: the tree and the favorites come from the local cache, and
// the first page still holds the words typed after its title; a language switch changes the screens'
// texts at once, still offline.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  invoke,
  newDirs,
  outputDir,
  screenshot,
  signIn,
  startProgram,
  startWorkspaceServer,
  stopProgram,
  ui,
  waitFor,
} from "./lib.mjs";
import { editorText } from "./editing.mjs";
import { TREE_ITEM, contextMenu, newPageTitled, renameInTree, treeTitles } from "./steps.mjs";

const BODY_WORDS = "Words typed right after Enter";

function cached(dirs, cmd, args = {}) {
  const [answer] = invoke(dirs, [{ cmd, args }]);
  return answer?.ok;
}

export default async function workspace() {
  const dirs = newDirs();
  let server = await startWorkspaceServer();
  let program;
  try {
    program = startProgram(dirs);
    await signIn();

    // A page: its title, Enter, and the words typed next go to the start of its body (held while the body
    // is not ready yet), and reach the server. Then a child page.
    await ui.action("push button", "New page");
    await newPageTitled("Plans");
    ui.type(BODY_WORDS);
    await waitFor("the words in the page's body", () => editorText().includes(BODY_WORDS));
    await waitFor("the words on the server", () =>
      JSON.stringify(server.data.pages.find((p) => p.title === "Plans")?.content ?? null).includes(BODY_WORDS),
    );
    await contextMenu("Plans", "Add a page inside");
    await newPageTitled("Draft");
    screenshot("window-workspace-created");
    await waitFor("the child page on the server", () => {
      const plans = server.data.pages.find((p) => p.title === "Plans");
      return server.data.pages.some((p) => p.title === "Draft" && p.parent_id === plans?.id);
    });

    await renameInTree("Draft", "Roadmap");

    // Move it to the top level through the app's own menu.
    await contextMenu("Roadmap", "Move to…");
    await ui.click("list item", "Top level of the workspace");
    await ui.waitForText("“Roadmap” moved to the top level.");
    await waitFor("the move on the server", () => {
      const roadmap = server.data.pages.find((p) => p.title === "Roadmap");
      return roadmap && roadmap.parent_id === null;
    });

    // Favourite a page from its screen.
    await ui.click(TREE_ITEM, "Getting started");
    // A pressed-or-not button reads as a toggle button.
    await ui.waitForNode("toggle button", "Add to favorites");
    await ui.action("toggle button", "Add to favorites");
    await ui.waitForNode("toggle button", "Remove from favorites");
    await waitFor("the favorite on the server", () => server.data.favorites.some((f) => f.page_id === "p-1"));
    screenshot("window-workspace-online");

    // Everything shown reached the local cache before the server goes.
    await waitFor("the pages and the favorite in the local cache", () => {
      const pages = cached(dirs, "get_cached_page_summaries", { workspace_id: "ws-1" }) ?? [];
      const favorites = cached(dirs, "get_cached_favorites") ?? [];
      return (
        pages.some((p) => p.title === "Roadmap" && p.parent_id === null) && favorites.some((f) => f.page_id === "p-1")
      );
    });

    // Offline: the server is gone. A rename and a new page become local edits.
    await server.close();
    server = null;
    await renameInTree("Meeting notes", "Notes offline");
    await ui.waitForText("You are offline.");
    await ui.action("push button", "New page");
    await newPageTitled("Written offline");
    screenshot("window-workspace-offline");
    const queued = cached(dirs, "get_sync_queue_entries") ?? [];
    assert.ok(
      queued.some((e) => e.operation === "updatePage" && JSON.parse(e.payload).title === "Notes offline"),
      "the rename is queued",
    );
    assert.ok(
      queued.some((e) => e.operation === "createPage"),
      "the new page is queued",
    );

    // Restart while the server is still down: the tree and the favorites come from the local cache.
    await stopProgram(program);
    program = startProgram(dirs);
    await ui.waitForText("You are offline. Changes will sync automatically when you reconnect.");
    await ui.waitForNode(TREE_ITEM, "Written offline");
    const titles = treeTitles();
    for (const title of ["Getting started", "Notes offline", "Plans", "Roadmap", "Written offline"])
      assert.ok(titles.includes(title), `the tree shows "${title}" (it shows ${JSON.stringify(titles)})`);
    assert.ok(!titles.includes("Meeting notes"), "the old title is gone");
    assert.ok(!titles.includes("Draft"), "the old title is gone");
    // The sidebar's Favorites section is there only with favorites in it.
    await ui.waitForNode("push button", "Favorites");
    await ui.waitForNode("link", "Getting started");
    screenshot("window-workspace-restarted-offline");
    // The words typed after the title are still in the page's body (from this device's copy).
    await ui.click(TREE_ITEM, "Plans");
    await waitFor("the body's words after the restart", () => editorText().includes(BODY_WORDS));

    // The language changes at once, offline too (every language's texts are in the program): the
    // settings, the sidebar, the banner, and then an open page's own texts.
    await ui.click("link", "Settings");
    await ui.focus("combo box", "Language");
    ui.type("D");
    await ui.waitForText("Daten auf diesem Gerät");
    await ui.waitForNode("link", "Einstellungen");
    await ui.waitForText("Sie sind offline.");
    await ui.click(TREE_ITEM, "Plans");
    await ui.waitForText("Versionsverlauf");
    await waitFor(
      "the page's body, named in the new language",
      () => !!ui.find("entry", "Seiteninhalt")?.text.includes(BODY_WORDS),
    );
    screenshot("window-workspace-language");
  } catch (error) {
    // What the window showed and what the accessibility bus reported when the scenario failed.
    screenshot("window-workspace-failed");
    writeFileSync(join(outputDir, "window-workspace-failed.json"), JSON.stringify(ui.nodes(), null, 1));
    throw error;
  } finally {
    await stopProgram(program);
    if (server) await server.close();
    dirs.remove();
  }
}
