// The collaboration of one open page, with a real editor, the real local store (fake-indexeddb), the
// real request layer and the local workspace server's real collaboration service.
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
import {
  CollabSession,
  type CollabDeps,
  type CollabInputs,
  type CollabState,
  type OfflineMerge,
} from "./collabSession";
import { pageExtensions, sessionEditor } from "./extensions";
import { deliverLocalFiles } from "./localFileUrls";
import { LOCAL_FILE_PREFIX } from "../../lib/urls";
import { rememberReplayedUpload, replayedUploadUrls } from "../../lib/desktop/replayedUploads";

restoreFetchFileClasses();

let server: TestServer;
let api: ApiClient;
const open: Array<{ session: CollabSession; editor: Editor }> = [];
const clients: TestClient[] = [];

interface Opened {
  session: CollabSession;
  editor: Editor;
  states: CollabState[];
  merges: OfflineMerge[];
  texts(): string[];
  /** Types text at the end of the document as the user would. */
  type(text: string): void;
  close(): void;
}

function openPage(inputs: CollabInputs, extra: Partial<CollabDeps> = {}): Opened {
  const states: CollabState[] = [];
  const merges: OfflineMerge[] = [];
  const deps: CollabDeps = {
    url: collabUrl(server.url),
    token: async () => api.getToken(),
    claimPageContentRevision: (id) => api.claimPageContentRevision(id),
    completePageContentClaim: (id, claim, rev) => api.completePageContentClaim(id, claim, rev),
    stampLocalCollabAccess: stores.stampLocalCollabAccess,
    hasLocalCollabCopy: stores.hasLocalCollabCopy,
    saveOfflineBody: stores.saveOfflineBody,
    readOfflineBody: stores.readOfflineBody,
    clearOfflineBody: stores.clearOfflineBody,
    onOfflineMerge: async (merge) => {
      merges.push(merge);
    },
    nextFrame: (callback) => setTimeout(callback, 0),
    WebSocketPolyfill: BrowserLikeWebSocket,
    // Online the provider's sync decides; the fallback is only for the tests that go without the service.
    fallbackMs: 60_000,
    offlineSaveDelayMs: 50,
    ...extra,
  };
  const session = new CollabSession(inputs, deps, { state: (s) => states.push(s), connected: () => {} });
  const editor = new Editor({
    element: document.createElement("div"),
    extensions: pageExtensions({
      placeholder: "",
      openLink: () => {},
      collab: { doc: session.doc, provider: session.provider, user: { name: "Ada Lovelace", color: "#f87171" } },
    }),
    editable: true,
    onUpdate: ({ editor: e }) => session.edited(() => e.getJSON() as PageContent),
  });
  session.start(sessionEditor(editor));
  const opened: Opened = {
    session,
    editor,
    states,
    merges,
    texts: () =>
      ((editor.getJSON().content ?? []) as Array<{ content?: Array<{ text?: string }> }>).map((b) =>
        (b.content ?? []).map((t) => t.text ?? "").join(""),
      ),
    type: (text) => {
      editor.commands.insertContentAt(editor.state.doc.content.size, {
        type: "paragraph",
        content: [{ type: "text", text }],
      });
    },
    close: () => {
      session.destroy();
      editor.destroy();
    },
  };
  open.push({ session, editor });
  return opened;
}

const page = (id: string) => server.data.pages.find((p) => p.id === id)!;
const inputsOf = (id: string, cached = false): CollabInputs => {
  const p = page(id);
  return {
    pageId: id,
    initialContent: p.content as PageContent,
    hasRemoteCollabDoc: p.has_collab_doc,
    ...(cached ? {} : { contentRev: p.content_rev, collabAppliedRev: p.collab_applied_rev }),
  };
};
const claims = () => server.log.filter((r) => r.path.endsWith("/collab-claim"));
const completions = () => server.log.filter((r) => r.path.endsWith("/collab-claim/complete"));
const OFFLINE = { fallbackMs: 200 };
const goOffline = () => {
  server.addRule({ path: "/collab", drop: true });
  return fetch(`${server.url}/__control/collab/disconnect`, { method: "POST" });
};
const storeUpdates = (id: string) =>
  new Promise<number>((resolve) => {
    const request = indexedDB.open(stores.collabStoreName(id));
    request.onsuccess = () => {
      const db = request.result;
      const count = db.transaction("updates", "readonly").objectStore("updates").count();
      count.onsuccess = () => {
        resolve(count.result);
        db.close();
      };
    };
  });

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
});
afterEach(() => {
  for (const { session, editor } of open.splice(0)) {
    session.destroy();
    editor.destroy();
  }
  for (const client of clients.splice(0)) client.destroy();
});

describe("an open page online", () => {
  it("applies a prepared content revision through one claim and completes it", async () => {
    Object.assign(page("p-1"), {
      content_rev: 5,
      collab_applied_rev: 4,
      content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "revision five" }] }] },
    });
    const p = openPage(inputsOf("p-1"));
    await until(() => p.session.currentState === "ready");
    expect(p.texts()).toEqual(["revision five"]);
    await until(() => completions().length === 1);
    expect(claims()).toHaveLength(1);
    expect(completions().map((r) => r.body)).toEqual([{ claim_id: expect.any(String), applied_rev: 5 }]);
    expect(page("p-1").collab_applied_rev).toBe(5);
    expect(p.states).toEqual(["ready"]);
    // The stamp marks the page as having a local store.
    expect(stores.hasLocalCollabState("p-1")).toBe(true);

    // A reload with the same record claims nothing more; a restored version is claimed and applied.
    p.session.update(inputsOf("p-1"));
    const version = await api.createPageVersion("p-1", {
      content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "restored" }] }] },
    });
    await api.restorePageVersion("p-1", version.id);
    p.session.update(inputsOf("p-1"));
    await until(() => p.texts().includes("restored"));
    await until(() => completions().length === 2);
    expect(claims()).toHaveLength(2);
    expect(page("p-1").collab_applied_rev).toBe(6);
    // The file's first session (the editor, the provider and two claims) takes seconds when every test
    // file runs at once on a loaded machine.
  }, 20_000);

  it("a claim answering a revision not above the applied one changes nothing", async () => {
    Object.assign(page("p-1"), { content_rev: 5, collab_applied_rev: 4 });
    const p = openPage(inputsOf("p-1"), {
      claimPageContentRevision: async () => ({ claim_id: "c", content_rev: 0, content: { type: "doc", content: [] } }),
    });
    await until(() => p.session.currentState === "ready");
    expect(completions()).toHaveLength(0);
    expect(p.texts()).toEqual([""]);
  });

  it("a record without revisions (read from the cache) fills only an empty document", async () => {
    const p = openPage(inputsOf("p-2", true));
    await until(() => p.session.currentState === "ready");
    expect(p.texts()).toEqual(["Meeting notes body"]);
    expect(claims()).toHaveLength(0);
    await until(() => page("p-2").has_collab_doc);
    p.close();

    // Filled now: another opening with a different record body keeps the document's content, and
    // stamps the page's local store again.
    localStorage.setItem("tamri-yjs-access-p-2", "1");
    const again = openPage({
      ...inputsOf("p-2", true),
      initialContent: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "other" }] }] },
    });
    await until(() => again.session.currentState === "ready");
    expect(again.texts()).toEqual(["Meeting notes body"]);
    expect(Number(localStorage.getItem("tamri-yjs-access-p-2"))).toBeGreaterThan(1);
  });

  it("two editors see each other's text and cursors by name", async () => {
    const p = openPage(inputsOf("p-1"));
    await until(() => p.session.currentState === "ready");
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    await until(() => paragraphs(grace.doc).includes("Getting started body"));
    p.type("typed by Ada");
    await until(() => paragraphs(grace.doc).includes("typed by Ada"));
    appendParagraph(grace.doc, "typed by Grace");
    await until(() => p.texts().includes("typed by Grace"));

    const positions = new Promise<unknown>((resolve) =>
      window.addEventListener("collab-awareness-change", () => {
        if (window.__collabAwarenessPositions?.length) resolve(window.__collabAwarenessPositions);
      }),
    );
    grace.provider.setAwarenessField("user", { name: "Grace Hopper", color: "url(x)" });
    grace.provider.setAwarenessField("cursor", {
      anchor: { type: null, tname: "default", item: null, assoc: 0 },
      head: { type: null, tname: "default", item: null, assoc: 0 },
    });
    expect(await positions).toEqual([expect.objectContaining({ name: "Grace Hopper", color: "#888" })]);
    p.close();
    expect(window.__collabAwarenessPositions).toEqual([]);
  });
});

describe("an open page without the collaboration service", () => {
  it("a page without a remote document becomes editable from its record after the fallback", async () => {
    await goOffline();
    const p = openPage(inputsOf("p-1", true), OFFLINE);
    await until(() => p.session.currentState === "ready");
    expect(p.texts()).toEqual(["Getting started body"]);
  });

  it("a page with a remote document waits longer for a service that answered but is slow to send it", async () => {
    page("p-1").has_collab_doc = true;
    // The service takes the token (asked once the socket is open) only a while after the first wait ran
    // out: the slow service this case is about.
    let fallbackRan!: () => void;
    const afterFallback = new Promise<void>((resolve) => (fallbackRan = resolve));
    const slow = openPage(inputsOf("p-1", true), {
      fallbackMs: 1_500,
      hasLocalCollabCopy: async (id) => {
        const stored = await stores.hasLocalCollabCopy(id);
        fallbackRan();
        return stored;
      },
      token: async () => {
        await afterFallback;
        await new Promise((resolve) => setTimeout(resolve, 300));
        return api.getToken();
      },
    });
    await until(() => slow.session.currentState === "ready");
    expect(slow.states).not.toContain("degraded");
    expect(slow.texts()).toEqual(["Getting started body"]);
  });

  it("a page with a remote document turns read-only without a local copy, editable with one", async () => {
    page("p-1").has_collab_doc = true;
    await goOffline();
    const bare = openPage(inputsOf("p-1", true), OFFLINE);
    await until(() => bare.states.includes("degraded"));
    expect(bare.session.currentState).toBe("degraded");
    bare.close();

    // Opened once online, its store holds the document: offline it opens from there.
    await fetch(`${server.url}/__control/rules/clear`, { method: "POST" });
    const online = openPage(inputsOf("p-2"));
    await until(() => online.session.currentState === "ready");
    online.type("kept locally");
    await until(async () => (await storeUpdates("p-2")) > 0);
    online.close();
    page("p-2").has_collab_doc = true;
    await goOffline();
    const local = openPage({ ...inputsOf("p-2", true), initialContent: null }, OFFLINE);
    await until(() => local.session.currentState === "ready");
    expect(local.texts()).toEqual(["Meeting notes body", "kept locally"]);
  });
});

describe("offline copies", () => {
  it("edits made while disconnected are copied aside and merged after the next sync", async () => {
    const first = openPage(inputsOf("p-1"));
    await until(() => first.session.currentState === "ready");
    await goOffline();
    await until(() => first.session.offlineCopyGateOpen);
    first.type("written offline");
    await until(async () => (await stores.readOfflineBody("p-1")) !== null);
    const copy = await stores.readOfflineBody("p-1");
    expect(((copy!.content.content as unknown[]) ?? []).length).toBe(2);
    first.close();

    // Meanwhile Grace changes the page; the next opening syncs both and hands the copy to the handler.
    await fetch(`${server.url}/__control/rules/clear`, { method: "POST" });
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    appendParagraph(grace.doc, "Grace was here");
    await until(() => JSON.stringify(page("p-1").content).includes("Grace was here"));

    const again = openPage(inputsOf("p-1"));
    await until(() => again.merges.length === 1);
    expect(again.texts()).toEqual(
      expect.arrayContaining(["Getting started body", "written offline", "Grace was here"]),
    );
    expect(again.merges[0]).toMatchObject({ pageId: "p-1", savedAt: copy!.savedAt });
    expect(JSON.stringify(again.merges[0].offlineContent)).not.toContain("Grace was here");
    await until(async () => (await stores.readOfflineBody("p-1")) === null);
  });

  it("a copy equal to the merged document is cleared without the handler; a failing handler keeps it", async () => {
    const onOfflineMerge = vi.fn(async () => {
      throw new Error("no");
    });
    await stores.saveOfflineBody("p-1", {
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "Getting started body" }] }],
    });
    const same = openPage(inputsOf("p-1"), { onOfflineMerge });
    await until(async () => (await stores.readOfflineBody("p-1")) === null);
    expect(onOfflineMerge).not.toHaveBeenCalled();
    same.close();

    await stores.saveOfflineBody("p-1", {
      type: "doc",
      content: [{ type: "paragraph", content: [{ type: "text", text: "different" }] }],
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    openPage(inputsOf("p-1"), { onOfflineMerge });
    await until(() => onOfflineMerge.mock.calls.length === 1);
    await until(() =>
      warn.mock.calls.some((c) => c[0] === "[editor] offline copy was not preserved, keeping the record"),
    );
    expect(await stores.readOfflineBody("p-1")).not.toBeNull();
  });

  it("a differing copy reaches the handler with the server addresses of files uploaded meanwhile", async () => {
    const image = (src: string) => ({
      type: "image",
      attrs: { src, alt: null, title: null, width: null, height: null },
    });
    await stores.saveOfflineBody("p-1", {
      type: "doc",
      content: [
        image(`${LOCAL_FILE_PREFIX}tmp-1`),
        { type: "paragraph", content: [{ type: "text", text: "offline" }] },
      ],
    });
    const p = openPage(inputsOf("p-1"), { replayedUploads: () => ({ "tmp-1": "https://files.example.com/f1.png" }) });
    await until(() => p.merges.length === 1);
    expect(JSON.stringify(p.merges[0].offlineContent)).toContain("https://files.example.com/f1.png");
    expect(JSON.stringify(p.merges[0].offlineContent)).not.toContain("tamri-local");
  });

  it("an edit made less than the delay before the page closes is not copied", async () => {
    await goOffline();
    const saveOfflineBody = vi.fn(async () => {});
    const p = openPage(inputsOf("p-1", true), { ...OFFLINE, saveOfflineBody, offlineSaveDelayMs: 60_000 });
    await until(() => p.session.acceptsEdits);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      p.type("late words");
      p.close();
      vi.runAllTimers();
    } finally {
      vi.useRealTimers();
    }
    expect(saveOfflineBody).not.toHaveBeenCalled();
  });
});

describe("unsent text", () => {
  const FAST = { unsentClearDelayMs: 20 };

  it("typed offline, the page stays unsent after it closes; opened online again, it is delivered and cleared", async () => {
    const acknowledged: string[] = [];
    const deps = { ...FAST, ownChangesAcknowledged: (id: string) => acknowledged.push(id) };
    const first = openPage(inputsOf("p-1"), deps);
    await until(() => first.session.currentState === "ready");
    await until(() => stores.waitingUnsentPageCount() === 0 && !stores.hasUnsentUpdates("p-1"));
    await goOffline();
    await until(() => first.session.offlineCopyGateOpen);
    first.type("written offline");
    expect(stores.unsentPages().map((p) => [p.pageId, p.userId])).toEqual([["p-1", "u-ada"]]);
    expect(stores.waitingUnsentPageCount()).toBe(1);
    first.close();
    // A restart: only what was stored is left.
    await stores.unsentPagesWritten();
    stores.resetUnsentPagesForTests();
    stores.setUnsentOwner("u-ada");
    await stores.loadUnsentPages();
    expect(stores.unsentPageCount()).toBe(1);
    expect(JSON.stringify(page("p-1").content)).not.toContain("written offline");

    await fetch(`${server.url}/__control/rules/clear`, { method: "POST" });
    const again = openPage(inputsOf("p-1"), deps);
    await until(() => JSON.stringify(page("p-1").content).includes("written offline"));
    await until(() => !stores.hasUnsentUpdates("p-1"));
    expect(again.texts()).toEqual(["Getting started body", "written offline"]);
    await stores.unsentPagesWritten();
    stores.resetUnsentPagesForTests();
    await stores.loadUnsentPages();
    expect(stores.hasUnsentUpdates("p-1")).toBe(false);
    // The first opening's claimed revision, then the words typed offline: this device's own changes,
    // reported once each reached the service.
    expect(acknowledged).toEqual(["p-1", "p-1"]);
  }, 20_000);

  it("typed online, the page is unsent only until the service acknowledges it, and is reported once per burst", async () => {
    const acknowledged: string[] = [];
    const p = openPage(inputsOf("p-2"), {
      ...FAST,
      unsentClearDelayMs: 200,
      ownChangesAcknowledged: (id) => acknowledged.push(id),
    });
    await until(() => p.session.currentState === "ready");
    await until(() => !stores.hasUnsentUpdates("p-2"));
    acknowledged.length = 0;
    for (const word of ["one", "two", "three"]) p.type(word);
    expect(stores.hasUnsentUpdates("p-2")).toBe(true);
    // Open in a connected editor: on its way, not waiting.
    expect(stores.waitingUnsentPageCount()).toBe(0);
    await until(() => !stores.hasUnsentUpdates("p-2"));
    expect(acknowledged).toEqual(["p-2"]);
    expect(JSON.stringify(page("p-2").content)).toContain("three");
  }, 20_000);

  it("an image added offline reaches collaborators only with its server address", async () => {
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    const seen: string[] = [];
    grace.doc.on("afterTransaction", () => seen.push(JSON.stringify(grace.doc.getXmlFragment("default").toJSON())));
    const uploads: string[][] = [];
    // The upload the app's replay makes: the pending file sent to the server, its address remembered.
    const uploadNow = async (ids: string[]) => {
      uploads.push(ids);
      for (const id of ids) {
        const record = await api.uploadFile(
          "ws-1",
          new File([new Uint8Array([137, 80, 78, 71])], "offline.png", { type: "image/png" }),
        );
        rememberReplayedUpload(id, record.url);
      }
    };
    const p = openPage(inputsOf("p-1"), {
      ...FAST,
      beforeSync: (doc, origin) => deliverLocalFiles(doc, uploadNow, replayedUploadUrls, origin),
    });
    await until(() => p.session.currentState === "ready");
    await goOffline();
    await until(() => p.session.offlineCopyGateOpen);
    p.editor.commands.insertContentAt(p.editor.state.doc.content.size, {
      type: "image",
      attrs: { src: `${LOCAL_FILE_PREFIX}tmp-1` },
    });
    p.type("after the picture");
    // The service answers again: the session's provider connects by itself within seconds.
    await fetch(`${server.url}/__control/rules/clear`, { method: "POST" });
    await until(() => seen.some((json) => json.includes("after the picture")));
    const serverUrl = replayedUploadUrls()["tmp-1"];
    expect(serverUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/api\/v1\/files\//);
    expect(uploads).toEqual([["tmp-1"]]);
    expect(seen.at(-1)).toContain(serverUrl);
    expect(seen.filter((json) => json.includes("tamri-local"))).toEqual([]);
    await until(() => JSON.stringify(page("p-1").content).includes(serverUrl));
    expect(JSON.stringify(page("p-1").content)).not.toContain("tamri-local");
    expect(JSON.stringify(p.editor.getJSON())).not.toContain("tamri-local");
  }, 20_000);
});
