// The page editor and the server's content revisions and collaborative documents: a page with content
// revision 5 of which its document has applied 4 is claimed once and shows revision 5; a page that has a
// collaborative document on the server but none on this device, opened without the server, is shown
// read-only with the banner, and Retry once the server is back makes it editable.
import assert from "node:assert/strict";
import { appendParagraph, connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { editorIsEditable, editorText, signInAs, typeAtEnd } from "./editing.mjs";
import { invoke, newDirs, screenshot, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";

const doc = (...lines) => ({
  type: "doc",
  content: lines.map((text) => ({ type: "paragraph", content: [{ type: "text", text }] })),
});

export default async function editorRevision() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  let program;
  let grace;
  try {
    const p1 = server.data.pages.find((p) => p.id === "p-1");
    Object.assign(p1, { content: doc("Revision five of the page"), content_rev: 5, collab_applied_rev: 4 });
    // "Meeting notes" has a collaborative document on the server, written by Grace.
    const token = await signInToken(`http://127.0.0.1:8080`, "grace@example.com");
    grace = connectClient("http://127.0.0.1:8080", "p-2", token);
    await grace.synced;
    appendParagraph(grace.doc, "Grace's notes");
    const p2 = server.data.pages.find((p) => p.id === "p-2");
    await waitFor("the collaborative document", () => p2.has_collab_doc);
    // Grace's editor would have applied the page's revision through its claim.
    p2.collab_applied_rev = p2.content_rev;
    grace.destroy();
    grace = null;

    // The prefetch would keep a copy of that document on this device (and the page would then be editable
    // offline, rightly): the server does not hand it out in this scenario.
    server.addRule({ method: "GET", path: "/api/v1/pages/p-2/collab-state", status: 503 });

    program = startProgram(dirs);
    await signInAs("ada@example.com");

    await ui.click("tree item", "Getting started");
    await waitFor("revision 5 in the editor", () => editorText().includes("Revision five of the page"));
    await waitFor("the completed claim", () =>
      server.log.some((r) => r.path === "/api/v1/pages/p-1/collab-claim/complete"),
    );
    await waitFor("the editable page", () => editorIsEditable());
    const claims = server.log.filter((r) => r.method === "POST" && r.path === "/api/v1/pages/p-1/collab-claim");
    const completions = server.log.filter((r) => r.path === "/api/v1/pages/p-1/collab-claim/complete");
    assert.equal(claims.length, 1, "one claim");
    assert.equal(completions.length, 1);
    assert.equal(completions[0].body.applied_rev, 5);
    assert.equal(p1.collab_applied_rev, 5);
    assert.equal(editorText(), "Revision five of the page");

    // Without the server, the page whose document lives only on the server is read-only. Its record is
    // on this device (as a page list or a prefetch keeps it), its collaborative document is not.
    await waitFor("the cached page list", () => ui.find("tree item", "Meeting notes") !== null);
    const [cached] = invoke(dirs, [{ cmd: "cache_page", args: { page: p2 } }]);
    assert.ok("ok" in cached, JSON.stringify(cached));
    await server.close();
    await ui.click("tree item", "Meeting notes");
    await ui.waitForText("Live editing is unavailable right now. Showing the last saved version, read-only.");
    await waitFor("the record's body", () => editorText().includes("Grace's notes"));
    assert.ok(!editorIsEditable(), "read-only");
    screenshot("window-editor-degraded");

    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
    await ui.action("push button", "Retry");
    await ui.waitForGone("Live editing is unavailable right now.");
    await waitFor("the editable page", () => editorIsEditable());
    await typeAtEnd(" and Ada's");
    await waitFor("Ada's words on the server", () =>
      JSON.stringify(server.data.pages.find((p) => p.id === "p-2").content).includes("Grace's notes and Ada's"),
    );
    assert.equal(editorText().match(/Grace's notes/g).length, 1, "the document is not filled twice");
  } finally {
    grace?.destroy();
    await stopProgram(program);
    await server.close();
    dirs.remove();
  }
}
