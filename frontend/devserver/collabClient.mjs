// A collaboration client for tests and scripts: a Hocuspocus provider in Node (the `ws` package as its
// WebSocket) signed in against the local workspace server, and helpers to write and read a page document
// the way the editor keeps it (paragraphs in the "default" fragment).
import { HocuspocusProvider, HocuspocusProviderWebsocket } from "@hocuspocus/provider";
import WebSocket from "ws";
import * as Y from "yjs";

/** Signs in with a password; resolves to the access token. */
export async function signInToken(baseUrl, email, password = "password123") {
  const response = await fetch(`${baseUrl}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  return (await response.json()).access_token;
}

export const collabUrl = (baseUrl) => `${baseUrl.replace(/^http/, "ws")}/collab`;

/**
 * The `ws` WebSocket as a browser's behaves: closing it while it still connects ends the attempt quietly. A bare
 * `ws` socket emits an "error" event then, which becomes an uncaught exception when nobody listens (a provider
 * that is destroyed before its connection opened).
 */
export class BrowserLikeWebSocket extends WebSocket {
  constructor(...args) {
    super(...args);
    this.on("error", () => {});
  }
}

/** A provider on the page's document: {doc, provider, synced, refused, destroy}. */
export function connectClient(baseUrl, pageId, token) {
  const doc = new Y.Doc();
  let markSynced = () => {};
  let markRefused = () => {};
  const synced = new Promise((resolve) => (markSynced = resolve));
  const refused = new Promise((resolve) => (markRefused = resolve));
  const socket = new HocuspocusProviderWebsocket({ url: collabUrl(baseUrl), WebSocketPolyfill: BrowserLikeWebSocket });
  const provider = new HocuspocusProvider({
    websocketProvider: socket,
    name: pageId,
    document: doc,
    token,
    onSynced: ({ state }) => {
      if (state) markSynced();
    },
    onAuthenticationFailed: ({ reason }) => markRefused(reason),
  });
  provider.attach();
  return {
    doc,
    provider,
    synced,
    refused,
    destroy: () => {
      provider.destroy();
      socket.destroy();
      doc.destroy();
    },
  };
}

/** Appends a paragraph holding `text` to the document. */
export function appendParagraph(doc, text) {
  const fragment = doc.getXmlFragment("default");
  const paragraph = new Y.XmlElement("paragraph");
  paragraph.insert(0, [new Y.XmlText(text)]);
  fragment.insert(fragment.length, [paragraph]);
}

/** The texts of the document's paragraphs. */
export function paragraphs(doc) {
  return doc
    .getXmlFragment("default")
    .toArray()
    .map((node) =>
      node instanceof Y.XmlElement
        ? node
            .toArray()
            .map((c) => (c instanceof Y.XmlText ? c.toString() : ""))
            .join("")
        : "",
    );
}

/** Polls `predicate` until it holds (the caller's time-out ends the wait otherwise). */
export async function until(predicate, stepMs = 20) {
  while (!(await predicate())) await new Promise((resolve) => setTimeout(resolve, stepMs));
}
