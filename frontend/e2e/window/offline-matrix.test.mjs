// Offline work in the real window, as a table of cases: an edit (rename, cell, page text, image) made while
// the server is away, then how the offline stretch ends (a restart, a kill -9, the server answering 503,
// 409 or 400 to the replay), and whether another user changed the same item meanwhile. Each case says
// where its edit must end: on the server, merged with the other user's change, or in the sync panel
// (conflicted or failed); and no conflict is shown for what nobody else changed.
//
// One server, one sign-in, three offline stretches sharing their restarts:
//   A  restart while the server is away, nobody else changes anything. The user types in a page online,
//      loses the server, renames the page, types more, pastes a picture, leaves the page; the sign-out
//      warning counts the page's unsent text (cancelled). After a restart (the tree shows the new title)
//      the server comes back and, without the page being opened, the title, the words and the picture
//      (uploaded first: a collaborator never sees a device-only address) reach the server, the queue
//      empties and no conflict shows.
//   B  kill -9, another user changed the same items: page renames and a cell conflict (panel); the page
//      text and a picture merge with the other user's words. The program restarts offline with every edit,
//      the page opens from its local store and takes more words. "Overwrite server" and "Keep server
//      version" settle two conflicts online; reopening the page shows the merge banner naming the other
//      user, and "Restore my offline copy" brings the offline version back.
//   C  injected answers, nobody else: a rename answered 503 once (delivered next cycle), one answered 409
//      (panel, kept as the server's version), a creation and a cell answered 400 (panel: Discard removes
//      the page, Retry delivers the cell), an upload answered 400 (panel), page text while the
//      collaboration service answers 503 (unsent until it answers). Before it, a restart while the server
//      is away: the two conflicts left from B are settled offline, "Keep server version" showing the
//      server's title at once and "Overwrite server" sending the local value once the server is back.
// At the end nothing is unsent, and signing out asks nothing.
//
// Renames and cells other than the first of each are made through the harness on the window's own data
// folder: the same native commands the screens call offline (the screens' own paths are driven once
// each, and by the acceptance scenario).
//
// The table of cases is in matrixCases.mjs, the three stretches in matrixStretches.mjs, the shared reads and
// moves in matrixWorld.mjs, and what the run prints in matrixReport.mjs.
import assert from "node:assert/strict";
import { editorIsEditable, editorText } from "./editing.mjs";
import { ask } from "./fixtures.mjs";
import { newDirs, signIn, startProgram, startWorkspaceServer, stopProgram, ui, waitFor } from "./lib.mjs";
import { matrixCases } from "./matrixCases.mjs";
import { reportCases, reportFailure } from "./matrixReport.mjs";
import { stretchA, stretchB, stretchC } from "./matrixStretches.mjs";
import { DB, matrixWorld, seedWorkspace } from "./matrixWorld.mjs";
import { TREE_ITEM } from "./steps.mjs";

export default async function offlineMatrix() {
  const dirs = newDirs();
  const server = await startWorkspaceServer();
  const m = matrixWorld(dirs, server);
  const { CASES, ended, settle } = matrixCases(m);
  Object.assign(m, { CASES, settle });
  try {
    await seedWorkspace(m);

    m.program = startProgram(dirs);
    await signIn("ada@example.com", "password123", { role: TREE_ITEM, name: "Journal" });
    // The rows reach the local cache when the database is read.
    await ui.click(TREE_ITEM, "Stock");
    await ui.waitForText("3 rows");
    await waitFor(
      "the database rows in the local cache",
      () => ask(dirs, "get_cached_database_rows", { database_id: DB }).ok?.length === 3,
    );
    // Pages edited offline later are opened online once, so this device keeps their documents.
    for (const title of ["Budget", "Journal"]) {
      await ui.click(TREE_ITEM, title);
      await waitFor(`${title} editable`, () => editorIsEditable() && editorText().includes(`${title} body`));
    }

    await stretchA(m);
    await stretchB(m);
    await stretchC(m);

    // Where each edit ended, against the table.
    reportCases(CASES, ended);

    // Nothing is unsent any more: signing out asks nothing.
    await ui.action("push button", "Sign out");
    await ui.waitForText("Welcome back");
    assert.ok(!ui.has("have not reached the server yet"));
    m.step("C4-signed-out");
  } catch (error) {
    reportFailure(m);
    throw error;
  } finally {
    for (const client of m.observers) client.destroy();
    await stopProgram(m.program);
    await server.close();
    dirs.remove();
  }
}
