// The collaboration service of the local workspace server: a Hocuspocus server on the path /collab of the
// same HTTP listeners. A document's name is its page id; the provider's token is one of the server's own
// access tokens, and only members of the page's workspace may open it. Documents live in memory (the
// data's `collabDocs`, so a reset forgets them). Every store keeps the page record in step: its
// `content` becomes the document's body and `has_collab_doc` turns true. A store changes only the page's
// `content` (see changes.mjs): it never makes a PATCH of the title, the icon or any other field conflict.
//
// Version history: every store that changes the body keeps it as a version of each user whose changes
// it holds. Stores come every few seconds while someone types, so one user's stores within a version
// interval (the setting `versionIntervalMs`, a minute by default; 0 keeps every store apart) share one
// version, which takes the newest body and time: the history holds a version per interval of work,
// the last one always the page as stored. A change by another user, a labelled version (an offline
// copy) or a restore (a new content revision) in between starts a new one.
import { Hocuspocus } from "@hocuspocus/server";
import { yXmlFragmentToProsemirrorJSON } from "@tiptap/y-tiptap";
import { WebSocketServer } from "ws";
import * as Y from "yjs";
import { noteChanges } from "./changes.mjs";
import { newId, now } from "./data.mjs";

export const COLLAB_PATH = "/collab";
/** How long one user's stores keep adding to the same version, unless the setting says otherwise. */
export const VERSION_INTERVAL_MS = 60_000;

/** Whether the user belongs to the workspace. */
export const isMember = (data, workspaceId, userId) =>
  (data.members ?? []).some((m) => m.workspace_id === workspaceId && m.user_id === userId);

/** Records a version of the page's content by the user. */
export function recordVersion(data, page, user, content, label = null) {
  const version = {
    id: newId(),
    page_id: page.id,
    label,
    author_id: user.id,
    author_name: user.name ?? null,
    created_at: now(),
    content,
  };
  data.versions.push(version);
  return version;
}

/**
 * The service for one workspace server. `ctx` is the server's route context (live data,
 * `userForToken`). Its debounce (ms before a changed document is stored) is short so that tests see
 * the page record follow the document quickly.
 */
export function createCollabService(ctx, { debounceMs = 200 } = {}) {
  // Which data a loaded document belongs to: after a reset, stores of documents loaded before it are
  // dropped instead of landing in the fresh data.
  const loadedFor = new WeakMap();
  // Page id -> ids of the users whose changes have not been stored yet.
  const changedBy = new Map();
  // Tests' observers of every change a document takes (what collaborators are sent).
  const changeListeners = new Set();
  // Version -> when its interval began and the page's content revision then (its created_at moves on
  // with each store it takes).
  const opened = new WeakMap();

  function keepVersion(data, page, user, content) {
    const newest = data.versions.filter((v) => v.page_id === page.id).at(-1);
    const mine = newest && newest.author_id === user.id && newest.label === null;
    if (mine && JSON.stringify(newest.content) === JSON.stringify(content)) return;
    const interval = ctx.config.versionIntervalMs ?? VERSION_INTERVAL_MS;
    const open = mine ? opened.get(newest) : undefined;
    if (open && open.rev === page.content_rev && Date.now() - open.at < interval) {
      newest.content = content;
      newest.created_at = now();
      return;
    }
    opened.set(recordVersion(data, page, user, content), { at: Date.now(), rev: page.content_rev });
  }

  function store(name, document) {
    const data = ctx.data;
    if (loadedFor.get(document) !== data) return;
    const page = data.pages.find((p) => p.id === name);
    if (!page) return;
    data.collabDocs[name] = Y.encodeStateAsUpdate(document);
    const content = yXmlFragmentToProsemirrorJSON(document.getXmlFragment("default"));
    page.content = content;
    page.has_collab_doc = true;
    page.updated_at = now();
    const authors = changedBy.get(name) ?? new Set();
    changedBy.delete(name);
    // The body's one author, or nobody known (several users, or changes without a user).
    noteChanges(page, ["content"], authors.size === 1 ? [...authors][0] : null, page.updated_at);
    for (const userId of authors) {
      const user = data.users.find((u) => u.id === userId);
      if (user) keepVersion(data, page, user, content);
    }
  }

  const hocuspocus = new Hocuspocus({
    quiet: true,
    debounce: debounceMs,
    maxDebounce: debounceMs * 5,
    async onAuthenticate({ token, documentName }) {
      const user = typeof token === "string" ? ctx.userForToken(token) : null;
      // Refusals carry their reason to the provider (and stay out of the server's console).
      if (!user) throw { reason: "unauthorized" };
      const page = ctx.data.pages.find((p) => p.id === documentName);
      if (!page || !isMember(ctx.data, page.workspace_id, user.id)) throw { reason: "forbidden" };
      return { user: { id: user.id, name: user.name } };
    },
    async onLoadDocument({ document, documentName }) {
      loadedFor.set(document, ctx.data);
      const state = ctx.data.collabDocs[documentName];
      if (state) Y.applyUpdate(document, state);
      return document;
    },
    async onChange({ documentName, document, context }) {
      for (const listener of changeListeners) listener(documentName, document);
      const userId = context?.user?.id;
      if (!userId) return;
      if (!changedBy.has(documentName)) changedBy.set(documentName, new Set());
      changedBy.get(documentName).add(userId);
    },
    async onStoreDocument({ documentName, document }) {
      store(documentName, document);
    },
  });

  const wss = new WebSocketServer({ noServer: true, maxPayload: 16 * 1024 * 1024 });

  function accept(req, socket, head) {
    wss.handleUpgrade(req, socket, head, (ws) => {
      const headers = new Headers();
      for (const [key, value] of Object.entries(req.headers)) if (typeof value === "string") headers.set(key, value);
      const request = new Request(new URL(req.url, "http://localhost"), { headers });
      const connection = hocuspocus.handleConnection(ws, request);
      ws.on("message", (message, isBinary) => {
        if (!isBinary) return;
        const bytes = Array.isArray(message) ? Buffer.concat(message) : Buffer.from(message);
        connection.handleMessage(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
      });
      ws.on("close", (code, reason) => connection.handleClose({ code, reason: reason.toString() }));
      ws.on("pong", () => connection.touch?.());
      ws.on("error", () => {});
    });
  }

  return {
    hocuspocus,
    /** Serves the collaboration path on an HTTP server's upgrades, unless `refused` (the request) holds;
     *  other upgrades are refused. */
    attach(server, refused = () => false) {
      server.on("upgrade", (req, socket, head) => {
        const path = new URL(req.url, "http://localhost").pathname;
        if (path === COLLAB_PATH && !refused(req)) return accept(req, socket, head);
        socket.destroy();
      });
    },
    /** Drops every connection (the server stops, or its data is reset); stores pending changes first. */
    closeConnections() {
      hocuspocus.flushPendingStores();
      hocuspocus.closeConnections();
      for (const ws of wss.clients) ws.terminate();
    },
    /** Calls `listener` (page id, Yjs document) after every change a document takes; answers the
     *  unsubscribe. */
    onChange(listener) {
      changeListeners.add(listener);
      return () => changeListeners.delete(listener);
    },
    /** Forgets the loaded documents and the changes not stored yet (a reset): the next connection loads
     *  its document from the fresh data. */
    forget() {
      changedBy.clear();
      for (const [name, document] of hocuspocus.documents) {
        hocuspocus.documents.delete(name);
        document.destroy();
      }
    },
  };
}
