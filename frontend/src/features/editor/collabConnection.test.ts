// A page document's connection to the local workspace server's real collaboration service: what the
// device changed while it was not connected reaches the service only through the handshake, after the
// files added offline have been uploaded and their server addresses put in.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { ApiClient } from "../../lib/api/client";
import {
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
import { createCollabConnection, type CollabConnection } from "./collabConnection";
import { deliverLocalFiles, type LocalFileHold } from "./localFileUrls";
import { LOCAL_FILE_PREFIX } from "../../lib/urls";

restoreFetchFileClasses();

let server: TestServer;
let api: ApiClient;
const clients: TestClient[] = [];
const connections: CollabConnection[] = [];

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  localStorage.clear();
  server.reset();
  api = new ApiClient({ baseUrl: server.url });
  await api.login("ada@example.com", "password123");
});
afterEach(() => {
  for (const connection of connections.splice(0)) connection.destroy();
  for (const client of clients.splice(0)) client.destroy();
});

function addParagraph(doc: Y.Doc, text: string): void {
  const paragraph = new Y.XmlElement("paragraph");
  paragraph.insert(0, [new Y.XmlText(text)]);
  doc.getXmlFragment("default").push([paragraph]);
}

function addImage(doc: Y.Doc, src: string): void {
  const image = new Y.XmlElement("image");
  image.setAttribute("src", src);
  doc.getXmlFragment("default").push([image]);
}

describe("a page document's connection", () => {
  it("sends what changed while it was not connected only with the handshake, files at their server addresses", async () => {
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    const seen: string[] = [];
    grace.doc.on("afterTransaction", () => seen.push(JSON.stringify(grace.doc.getXmlFragment("default").toJSON())));

    const doc = new Y.Doc();
    const uploads: string[][] = [];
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
    const connection = createCollabConnection({
      url: collabUrl(server.url),
      pageId: "p-1",
      doc,
      token: async () => api.getToken(),
      beforeSync: (d, origin) => deliverLocalFiles(d, uploadNow, replayedUploadUrls, origin),
      WebSocketPolyfill: BrowserLikeWebSocket,
    });
    connections.push(connection);
    // Made before any connection, as on a device that has not reached the service since it started: a
    // picture pasted with its local address, then words.
    addImage(doc, `${LOCAL_FILE_PREFIX}tmp-7`);
    addParagraph(doc, "after the picture");
    // Nothing of it waits to go out on its own when a socket opens (with the local address).
    await until(() => (connection.provider as unknown as { pendingUpdates: unknown[] }).pendingUpdates.length === 0);
    expect((connection.socket as unknown as { messageQueue: unknown[] }).messageQueue).toEqual([]);

    void connection.socket.connect();
    await until(() => connection.provider.isSynced && paragraphs(grace.doc).includes("after the picture"));
    const url = replayedUploadUrls()["tmp-7"];
    expect(uploads).toEqual([["tmp-7"]]);
    await until(() => seen.at(-1)?.includes(url) ?? false);
    expect(seen.filter((state) => state.includes("tamri-local"))).toEqual([]);
    // Later changes travel at once, as ever.
    addParagraph(doc, "once connected");
    await until(() => paragraphs(grace.doc).includes("once connected"));
    await until(() =>
      JSON.stringify(server.data.pages.find((p) => p.id === "p-1")!.content).includes("once connected"),
    );
    expect(JSON.stringify(server.data.pages.find((p) => p.id === "p-1")!.content)).not.toContain("tamri-local");
  }, 20_000);

  // The upload the app's replay makes: a failure leaves the file queued (pending) for the next attempt.
  function queuedUpload(id: string) {
    const state = { attempts: 0, sent: false, givenUp: false };
    const uploadNow = async () => {
      state.attempts += 1;
      try {
        const record = await api.uploadFile(
          "ws-1",
          new File([new Uint8Array([137, 80, 78, 71])], "offline.png", { type: "image/png" }),
        );
        rememberReplayedUpload(id, record.url);
        state.sent = true;
      } catch {
        // stays queued
      }
    };
    let nextPass: () => void = () => {};
    const holds: number[] = [];
    const hold: LocalFileHold = {
      stillQueued: async () => !state.sent && !state.givenUp,
      nextAttempt: () =>
        new Promise<void>((resolve) => {
          holds.push(state.attempts);
          nextPass = resolve;
        }),
    };
    return { state, uploadNow, hold, holds, nextPass: () => nextPass() };
  }

  async function pageWithPicture(id: string, upload: ReturnType<typeof queuedUpload>) {
    const grace = connectClient(server.url, "p-1", await signInToken(server.url, "grace@example.com"));
    clients.push(grace);
    await grace.synced;
    const seen: string[] = [];
    grace.doc.on("afterTransaction", () => seen.push(JSON.stringify(grace.doc.getXmlFragment("default").toJSON())));
    const doc = new Y.Doc();
    addImage(doc, `${LOCAL_FILE_PREFIX}${id}`);
    addParagraph(doc, "beside the picture");
    const connection = createCollabConnection({
      url: collabUrl(server.url),
      pageId: "p-1",
      doc,
      token: async () => api.getToken(),
      beforeSync: (d, origin) => deliverLocalFiles(d, upload.uploadNow, replayedUploadUrls, origin, upload.hold),
      WebSocketPolyfill: BrowserLikeWebSocket,
    });
    connections.push(connection);
    void connection.socket.connect();
    return { grace, seen, connection };
  }

  it("waits to exchange the document while a file added offline cannot be uploaded, then sends its server address", async () => {
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", status: 503 });
    const upload = queuedUpload("tmp-8");
    const { grace, seen, connection } = await pageWithPicture("tmp-8", upload);
    await until(() => upload.holds.length === 1);
    expect(upload.state).toMatchObject({ attempts: 1, sent: false });
    // Nothing of the document was exchanged: the connection has not signed in.
    expect(connection.provider.isSynced).toBe(false);
    expect(paragraphs(grace.doc)).not.toContain("beside the picture");

    await fetch(`${server.url}/__control/rules/clear`, { method: "POST" });
    upload.nextPass();
    await until(() => connection.provider.isSynced && paragraphs(grace.doc).includes("beside the picture"));
    const url = replayedUploadUrls()["tmp-8"];
    expect(upload.state).toMatchObject({ attempts: 2, sent: true });
    await until(() => seen.at(-1)?.includes(url) ?? false);
    expect(seen.filter((state) => state.includes("tamri-local"))).toEqual([]);
  }, 20_000);

  it("exchanges the document once the upload is given up on, so its text still arrives", async () => {
    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/files",
      status: 400,
      body: { error: "Unsupported file" },
    });
    const upload = queuedUpload("tmp-6");
    const { grace, connection } = await pageWithPicture("tmp-6", upload);
    await until(() => upload.holds.length === 1);
    expect(paragraphs(grace.doc)).not.toContain("beside the picture");
    // The replay dead-letters it (it shows in the sync panel as failed).
    upload.state.givenUp = true;
    upload.nextPass();
    await until(() => connection.provider.isSynced && paragraphs(grace.doc).includes("beside the picture"));
    expect(upload.state).toMatchObject({ attempts: 2, sent: false });
  }, 20_000);
});
