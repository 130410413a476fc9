// The offline matrix's table of cases: each edit made while the server is away, how its offline stretch
// ends, whether another user changed the same item, and where the edit must end (on the server, merged
// with the other user's change, or in the sync panel). Each case reads where its edit stands now; `settle`
// waits until a stretch's cases stand where they must and keeps what each read for the closing report.
import { waitFor } from "./lib.mjs";
import { DRAFT, LOCAL, QTY, REFUSED, TWO_CYCLES, WRITTEN } from "./matrixWorld.mjs";

/** The table of cases over the scenario's world `m`, with `settle` and the map of where each case ended. */
export function matrixCases(m) {
  const { attention, queued, serverPage, serverRow, serverText, server, uploads } = m;
  // Where an edit stands now: in the panel (its entry failed or conflicted), still queued, on the server,
  // merged with another user's change, or lost.
  const inQueue = (entityType, entityId) => {
    const stuck = attention().find((e) => e.entity_type === entityType && e.entity_id === entityId);
    if (stuck) return `panel: ${stuck.status}`;
    return queued().some((e) => e.entity_type === entityType && e.entity_id === entityId) ? "queued" : null;
  };
  const where = {
    rename: (pageId, title) => () =>
      inQueue("page", pageId) ?? (serverPage(pageId)?.title === title ? "server" : "lost"),
    cell: (rowId, qty) => () => inQueue("row", rowId) ?? (serverRow(rowId)?.cells[QTY] === qty ? "server" : "lost"),
    text: (pageId, mine, theirs) => () => {
      const text = serverText(pageId);
      if (!text.includes(mine)) return "not on the server";
      return theirs ? (text.includes(theirs) ? "merged" : "theirs lost") : "server";
    },
    image: (pageId, theirs) => () => {
      const state = uploads[pageId] && inQueue("file", uploads[pageId]);
      if (state) return state;
      const text = serverText(pageId);
      const shown = server.data.files.some(
        (f) => f.filename.startsWith("pasted-") && text.includes(`/api/v1/files/${f.id}/content`),
      );
      if (!shown || text.includes(LOCAL)) return "not on the server";
      return theirs ? (text.includes(theirs) ? "merged" : "theirs lost") : "server";
    },
    upload: (tempId) => () =>
      inQueue("file", tempId) ?? (server.data.files.some((f) => f.filename === "refused.png") ? "server" : "lost"),
  };
  // The matrix: the edit, how its offline stretch ends, whether another user changed the same item, and
  // where the edit must end.
  const CASES = [
    // A: a restart while the server is away; nobody else changed anything
    {
      id: "A-rename",
      edit: "rename",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.rename("pg-plans", "Plans renamed offline"),
    },
    {
      id: "A-text",
      edit: "page text",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.text("pg-plans", "Plans body online words offline words"),
    },
    { id: "A-image", edit: "image", end: "restart", other: "nobody", expect: "server", read: where.image("pg-plans") },
    {
      id: "A-cell",
      edit: "cell",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.cell("row-apples", 4),
    },
    {
      id: "A-new-page",
      edit: "new page",
      end: "restart",
      other: "nobody",
      expect: "server",
      read: where.rename(WRITTEN, "Written offline"),
    },
    // B: kill -9; another user changed the same items
    {
      id: "B-rename",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-budget", "Budget (mine)"),
    },
    {
      id: "B-rename-2",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-roadmap", "Roadmap (mine)"),
    },
    {
      id: "B-rename-3",
      edit: "rename",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.rename("pg-ideas", "Ideas (mine)"),
    },
    {
      id: "B-cell",
      edit: "cell",
      end: "kill -9",
      other: "same item",
      expect: "panel: conflict",
      read: where.cell("row-pears", 6),
    },
    {
      id: "B-text",
      edit: "page text",
      end: "kill -9",
      other: "same item",
      expect: "merged",
      read: where.text("pg-budget", "mine offline after restart", "Grace was here"),
    },
    {
      id: "B-image",
      edit: "image",
      end: "kill -9",
      other: "same item",
      expect: "merged",
      read: where.image("pg-budget", "Grace was here"),
    },
    // C: injected answers to the replay; nobody else changed anything
    {
      id: "C-rename-503",
      edit: "rename",
      end: "503",
      other: "nobody",
      expect: "server",
      read: where.rename("p-2", "Minutes"),
    },
    {
      id: "C-rename-409",
      edit: "rename",
      end: "409",
      other: "nobody",
      expect: "panel: conflict",
      read: where.rename("p-1", "Start here"),
    },
    {
      id: "C-new-page-400",
      edit: "new page",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.rename(DRAFT, "Draft"),
    },
    {
      id: "C-cell-400",
      edit: "cell",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.cell("row-plums", 8),
    },
    {
      id: "C-image-400",
      edit: "image",
      end: "400",
      other: "nobody",
      expect: "panel: failed",
      read: where.upload(REFUSED),
    },
    {
      id: "C-text-503",
      edit: "page text",
      end: "503",
      other: "nobody",
      expect: "server",
      read: where.text("pg-journal", "Journal body journal offline"),
    },
  ];
  const ended = new Map(); // case id -> where its edit ended, as read once its stretch was over
  /** Waits (two engine cycles) until every given case has ended where it must, and `also` holds; then
   *  records where each ended. */
  const settle = async (what, ids, also = () => true) => {
    const cases = CASES.filter((c) => ids.includes(c.id));
    try {
      await waitFor(what, () => cases.every((c) => c.read() === c.expect) && also(), TWO_CYCLES);
    } catch (error) {
      const off = cases.filter((c) => c.read() !== c.expect).map((c) => `${c.id} ${c.read()} (expected ${c.expect})`);
      throw new Error(`${error.message}: ${off.join("; ") || "the other conditions"}`);
    } finally {
      for (const c of cases) ended.set(c.id, c.read());
    }
  };
  return { CASES, ended, settle };
}
