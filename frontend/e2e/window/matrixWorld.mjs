// The offline matrix's world: the server's workspace it starts from, the names it uses, and the reads and
// moves every stretch shares (the device's sync queue through the harness, the server's stored state, the
// server going away and coming back, another user's clients, a picture pasted from the clipboard).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { connectClient, signInToken } from "../../devserver/collabClient.mjs";
import { EDITOR } from "./editing.mjs";
import { ask, png } from "./fixtures.mjs";
import { screenshot, ui } from "./lib.mjs";

export const OFFLINE = "You are offline. Changes will sync automatically when you reconnect.";
// Two of the sync engine's 15 s cycles, with room for a loaded machine.
export const TWO_CYCLES = 90_000;
export const LOCAL = "tamri-local://";
export const DB = "db-stock";
export const QTY = "prop-qty";
const NAME = "prop-name";

const PAGES = [
  ["pg-plans", "Plans"],
  ["pg-budget", "Budget"],
  ["pg-roadmap", "Roadmap"],
  ["pg-ideas", "Ideas"],
  ["pg-journal", "Journal"],
];
const ROWS = [
  ["row-apples", "Apples", 3],
  ["row-pears", "Pears", 5],
  ["row-plums", "Plums", 7],
];

const STATUS = /^(All synced|\d+ changes syncing\.\.\.|Offline.*|Sync error)$/;
export const DRAFT = "0b9e1d7a-3c2f-4e8b-a5d6-9f1c2b3a4e5d";
export const WRITTEN = "7d2c8f40-5a1e-4c3b-9f6d-2e8a1b0c4d5e";
export const REFUSED = "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";

/** The reads and moves of one run over its data folder `dirs` and workspace server `server`; `program` is
 *  the running program, replaced by each restart. */
export function matrixWorld(dirs, server) {
  const m = { dirs, server, program: null };
  const observers = [];
  const ok = (cmd, args = {}) => {
    const answer = ask(dirs, cmd, args);
    assert.ok(answer && "ok" in answer, `${cmd} answered ${JSON.stringify(answer)}`);
    return answer.ok;
  };
  const step = (name) => screenshot(`window-offline-matrix-${name}`);
  const serverPage = (id) => server.data.pages.find((p) => p.id === id);
  const serverText = (id) => JSON.stringify(serverPage(id)?.content ?? null);
  const serverRow = (id) => server.data.rows.find((r) => r.id === id);
  const attention = () => ok("get_failed_sync_entries");
  const queued = () => ok("get_sync_queue_entries");
  const entryOf = (list, operation, entityId) =>
    list.find((e) => e.operation === operation && e.entity_id === entityId);
  const uploads = {}; // the temporary id of each picture pasted offline, by page
  const statusLabel = () => ui.nodes().find((n) => n.role === "push button" && STATUS.test(n.name))?.name ?? null;
  const down = async () => {
    await server.close();
  };
  const back = async () => {
    await server.listen(8080, "127.0.0.1");
    await server.listen(8080, "::1").catch(() => {});
  };
  /** Another user's collaboration client on a page's document, over a listener of its own. */
  const collaborator = async (base, pageId, token) => {
    const client = connectClient(base, pageId, token);
    observers.push(client);
    await client.synced;
    return client;
  };
  // Every state a page document took on the server, which is what its collaborators are sent: the pages
  // whose document ever showed a device-only address.
  const localShown = new Set();
  server.onCollabChange((pageId, document) => {
    if (JSON.stringify(document.getXmlFragment("default").toJSON()).includes(LOCAL)) localShown.add(pageId);
  });
  const api = async (base, token, method, path, body) => {
    const response = await fetch(`${base}/api/v1${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(response.ok, `${method} ${path} answered ${response.status}`);
    return response.status === 204 ? null : response.json();
  };
  const pasteImage = async (name, seed) => {
    const file = join(dirs.data, "..", name);
    writeFileSync(file, png(48, 32, seed));
    execFileSync("xclip", ["-selection", "clipboard", "-t", "image/png", "-i", file], { stdio: "ignore" });
    await ui.click(...EDITOR);
    ui.key("ctrl+End");
    ui.key("ctrl+v");
  };
  /** Types at the end of the open page's first line. */
  const typeAtEndOfFirstLine = async (text) => {
    await ui.click(...EDITOR);
    ui.key("ctrl+Home");
    ui.key("End");
    ui.type(text);
  };
  /** Opens the panel with the status dot (named `label`, a text or a pattern) unless it is open. */
  const openPanel = async (label) => {
    const dot = await ui.waitForNode("push button", label, TWO_CYCLES);
    if (!dot.states.includes("expanded")) await ui.action("push button", dot.name);
  };
  Object.assign(m, {
    observers,
    ok,
    step,
    serverPage,
    serverText,
    serverRow,
    attention,
    queued,
    entryOf,
    uploads,
    statusLabel,
    down,
    back,
    collaborator,
    localShown,
    api,
    pasteImage,
    typeAtEndOfFirstLine,
    openPanel,
  });
  return m;
}

/** The server's workspace: five pages, a database "Stock" with a number column and three rows. */
export async function seedWorkspace({ api }) {
  const ada = await signInToken("http://127.0.0.1:8080", "ada@example.com");
  const base = "http://127.0.0.1:8080";
  for (const [id, title] of PAGES)
    await api(base, ada, "POST", "/workspaces/ws-1/pages", {
      id,
      title,
      content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: `${title} body` }] }] },
    });
  await api(base, ada, "POST", "/workspaces/ws-1/databases", {
    id: DB,
    page_id: "pg-stock",
    title: "Stock",
    name_property_id: NAME,
    default_view_id: "view-stock",
  });
  await api(base, ada, "POST", `/databases/${DB}/properties`, { id: QTY, name: "Qty", type: "number", config: {} });
  for (const [id, name, qty] of ROWS)
    await api(base, ada, "POST", `/databases/${DB}/rows`, { id, cells: { [NAME]: name, [QTY]: qty } });
}
