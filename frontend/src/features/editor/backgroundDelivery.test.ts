// The background delivery of unsent page text, with the real local store (fake-indexeddb), the real
// request layer and the local workspace server's real collaboration service: text typed offline in a page
// that was then closed (and the program restarted) reaches the server without the page being opened.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { Editor } from "@tiptap/core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "../../lib/api/client";
import type { PageContent } from "../../lib/api/types";
import * as stores from "../../lib/desktop/localStores";
import {
  appendParagraph,
  BrowserLikeWebSocket,
  collabUrl,
  connectClient,
  paragraphs,
  signInToken,
  until,
  type TestClient,
} from "../../../devserver/collabClient.mjs";
import { startServer, type TestServer } from "../../test/server";
import { restoreFetchFileClasses } from "../../test/fileApi";
import { rememberReplayedUpload, replayedUploadUrls } from "../../lib/desktop/replayedUploads";
import { deliverLocalFiles } from "./localFileUrls";
import { LOCAL_FILE_PREFIX } from "../../lib/urls";
import { createPageTextDelivery, deliverPageText, type DeliveryDeps } from "./backgroundDelivery";
import { CollabSession, type CollabInputs } from "./collabSession";
import { pageExtensions, sessionEditor } from "./extensions";

restoreFetchFileClasses();

let server: TestServer;
let api: ApiClient;
const clients: TestClient[] = [];
const sessions: Array<{ session: CollabSession; editor: Editor }> = [];

const page = (id: string) => server.data.pages.find((p) => p.id === id)!;
const serverText = (id: string) => JSON.stringify(page(id).content);
const inputsOf = (id: string): CollabInputs => ({
  pageId: id,
  initialContent: page(id).content as PageContent,
  hasRemoteCollabDoc: page(id).has_collab_doc,
  contentRev: page(id).content_rev,
  collabAppliedRev: page(id).collab_applied_rev,
});

/** Opens the page in an editor bound to its collaborative document, as the page screen does. */
function openPage(id: string) {
  const session = new CollabSession(
    inputsOf(id),
    {
      url: collabUrl(server.url),
      token: async () => api.getToken(),
      claimPageContentRevision: (pageId) => api.claimPageContentRevision(pageId),
      completePageContentClaim: (pageId, claim, rev) => api.completePageContentClaim(pageId, claim, rev),
      stampLocalCollabAccess: stores.stampLocalCollabAccess,
      hasLocalCollabCopy: stores.hasLocalCollabCopy,
      saveOfflineBody: stores.saveOfflineBody,
      readOfflineBody: stores.readOfflineBody,
      clearOfflineBody: stores.clearOfflineBody,
      onOfflineMerge: async () => {},
      nextFrame: (callback) => setTimeout(callback, 0),
      WebSocketPolyfill: BrowserLikeWebSocket,
      fallbackMs: 60_000,
      offlineSaveDelayMs: 50,
      unsentClearDelayMs: 20,
    },
    { state: () => {}, connected: () => {} },
  );
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: pageExtensions({
      placeholder: "",
      openLink: () => {},
      collab: { doc: session.doc, provider: session.provider, user: { name: "Ada", color: "#f87171" } },
    }),
    editable: true,
    onUpdate: ({ editor: e }) => session.edited(() => e.getJSON() as PageContent),
  });
  session.start(sessionEditor(editor));
  sessions.push({ session, editor });
  return {
    session,
    type: (text: string) =>
      editor.commands.insertContentAt(editor.state.doc.content.size, {
        type: "paragraph",
        content: [{ type: "text", text }],
      }),
    insertImage: (src: string) =>
      editor.commands.insertContentAt(editor.state.doc.content.size, { type: "image", attrs: { src } }),
    close: () => {
      session.destroy();
      editor.destroy();
    },
  };
}

const offline = async () => {
  server.addRule({ path: "/collab", drop: true });
  await fetch(`${server.url}/__control/collab/disconnect`, { method: "POST" });
};
const online = () => fetch(`${server.url}/__control/rules/clear`, { method: "POST" });

/** Types `text` into the page while the service is away, closes the page and restarts the program. */
async function typeOfflineAndRestart(id: string, text: string, picture?: string) {
  const opened = openPage(id);
  await until(() => opened.session.currentState === "ready");
  await until(() => !stores.hasUnsentUpdates(id));
  await offline();
  await until(() => opened.session.offlineCopyGateOpen);
  opened.type(text);
  if (picture) opened.insertImage(`${LOCAL_FILE_PREFIX}${picture}`);
  expect(stores.hasUnsentUpdates(id)).toBe(true);
  await until(async () => JSON.stringify((await stores.readOfflineBody(id))?.content ?? null).includes(text));
  opened.close();
  await stores.unsentPagesWritten();
  stores.resetUnsentPagesForTests();
  stores.setUnsentOwner("u-ada");
  await stores.loadUnsentPages();
}

let known: Set<string>;
let acknowledged: string[];
function deps(extra: Partial<DeliveryDeps> = {}): DeliveryDeps {
  return {
    url: collabUrl(server.url),
    token: async () => api.getToken(),
    readServerPage: (id) => api.getPage(id),
    pageKnownLocally: async (id) => known.has(id),
    claimPageContentRevision: (id) => api.claimPageContentRevision(id),
    completePageContentClaim: (id, claim, rev) => api.completePageContentClaim(id, claim, rev),
    ownChangesAcknowledged: (id) => acknowledged.push(id),
    isOnline: () => true,
    WebSocketPolyfill: BrowserLikeWebSocket,
    syncTimeoutMs: 10_000,
    ...extra,
  };
}

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
  stores.resetUnsentPagesForTests();
  stores.setUnsentOwner("u-ada");
  server.reset();
  api = new ApiClient({ baseUrl: server.url });
  await api.login("ada@example.com", "password123");
  known = new Set(["p-1", "p-2"]);
  acknowledged = [];
});
afterEach(() => {
  for (const { session, editor } of sessions.splice(0)) {
    session.destroy();
    editor.destroy();
  }
  for (const client of clients.splice(0)) client.destroy();
});

describe("background delivery of unsent page text", () => {
  it("delivers text typed offline after a restart without opening the page, merged with another user's", async () => {
    await typeOfflineAndRestart("p-1", "typed offline");
    await online();
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    appendParagraph(grace.doc, "Grace was here");
    await until(() => serverText("p-1").includes("Grace was here"));

    await createPageTextDelivery(deps()).run();
    expect(stores.unsentPageCount()).toBe(0);
    await until(() => serverText("p-1").includes("typed offline"));
    expect(paragraphs(grace.doc)).toEqual(
      expect.arrayContaining(["Getting started body", "typed offline", "Grace was here"]),
    );
    expect(acknowledged).toEqual(["p-1"]);
    // The offline copy stays for the editor, which reconciles it (and shows the merge banner) on opening.
    expect(await stores.readOfflineBody("p-1")).not.toBeNull();
    // The mark is gone for good.
    await stores.unsentPagesWritten();
    stores.resetUnsentPagesForTests();
    await stores.loadUnsentPages();
    expect(stores.hasUnsentUpdates("p-1")).toBe(false);
  }, 30_000);

  it("uploads a picture added offline first and delivers the page with its server address", async () => {
    await typeOfflineAndRestart("p-1", "typed offline", "tmp-9");
    await online();
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    const seen: string[] = [];
    grace.doc.on("afterTransaction", () => seen.push(JSON.stringify(grace.doc.getXmlFragment("default").toJSON())));
    const uploadNow = async (ids: string[]) => {
      for (const id of ids) {
        const record = await api.uploadFile(
          "ws-1",
          new File([new Uint8Array([137, 80, 78, 71])], "offline.png", { type: "image/png" }),
        );
        rememberReplayedUpload(id, record.url);
      }
    };
    const beforeSync = (doc: Parameters<typeof deliverLocalFiles>[0], origin: unknown) =>
      deliverLocalFiles(doc, uploadNow, replayedUploadUrls, origin);
    expect(await deliverPageText("p-1", deps({ beforeSync }))).toBe("delivered");
    // Delivered means on the server (stored a moment later), though the connection is gone.
    const url = replayedUploadUrls()["tmp-9"];
    await until(() => serverText("p-1").includes("typed offline") && serverText("p-1").includes(url));
    expect(serverText("p-1")).not.toContain("tamri-local");
    await until(() => paragraphs(grace.doc).includes("typed offline"));
    expect(seen.filter((state) => state.includes("tamri-local"))).toEqual([]);
  }, 30_000);

  it("applies a revision the server prepared through one claim, as an opened page does", async () => {
    await typeOfflineAndRestart("p-2", "typed offline");
    await online();
    const claimsBefore = server.log.filter((r) => r.path === "/api/v1/pages/p-2/collab-claim").length;
    const restored = {
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "restored version" }] }],
    };
    Object.assign(page("p-2"), { content: restored, content_rev: 7, collab_applied_rev: 1 });
    expect(await deliverPageText("p-2", deps())).toBe("delivered");
    await until(() => page("p-2").collab_applied_rev === 7);
    await until(() => serverText("p-2").includes("restored version") && !serverText("p-2").includes("typed offline"));
    expect(server.log.filter((r) => r.path === "/api/v1/pages/p-2/collab-claim")).toHaveLength(claimsBefore + 1);
  }, 30_000);

  // The page's state on the server and on this device -> what becomes of its unsent text.
  it.each([
    ["deleted on the server and gone here", "deleted", false, "gone", false],
    ["not on the server yet but kept here (created offline)", "deleted", true, "waiting", true],
    ["refused to this user", "forbidden", true, "waiting", true],
  ] as const)(
    "a page %s: %s",
    async (_label, state, keptHere, result, stillUnsent) => {
      await typeOfflineAndRestart("p-2", "typed offline");
      await online();
      if (state === "deleted") server.data.pages = server.data.pages.filter((p) => p.id !== "p-2");
      if (state === "forbidden")
        server.addRule({ path: "/api/v1/pages/p-2", status: 403, body: { error: "forbidden" } });
      if (!keptHere) known.delete("p-2");
      vi.spyOn(console, "warn").mockImplementation(() => {});
      expect(await deliverPageText("p-2", deps())).toBe(result);
      expect(stores.hasUnsentUpdates("p-2")).toBe(stillUnsent);
    },
    30_000,
  );

  it("leaves a page open in an editor to its session, and another user's pages alone", async () => {
    await typeOfflineAndRestart("p-1", "mine, open");
    stores.setUnsentOwner("u-grace");
    stores.markPageUnsent("p-2");
    stores.setUnsentOwner("u-ada");
    await offline();
    openPage("p-1");
    const readServerPage = vi.fn((id: string) => api.getPage(id));
    await online();
    await createPageTextDelivery(deps({ readServerPage })).run();
    expect(readServerPage).not.toHaveBeenCalled();
    // The open editor delivers its page itself once the service answers again (it tries again by itself).
    await until(() => serverText("p-1").includes("mine, open"));
    await until(() => !stores.hasUnsentUpdates("p-1"));
    expect(stores.hasUnsentUpdates("p-2")).toBe(true);
  }, 30_000);

  it("stops at a transport failure and keeps the text for the next pass", async () => {
    await typeOfflineAndRestart("p-1", "typed offline");
    server.addRule({ path: "/api/v1/pages/p-1", drop: true });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await createPageTextDelivery(deps()).run();
    expect(stores.hasUnsentUpdates("p-1")).toBe(true);
    await online();
    await createPageTextDelivery(deps()).run();
    expect(stores.hasUnsentUpdates("p-1")).toBe(false);
    await until(() => serverText("p-1").includes("typed offline"));
  }, 30_000);
});
