// Collaboration clients for tests: a Hocuspocus provider in Node (the `ws` package as its WebSocket),
// signed in against the local workspace server, and helpers to write and read a page document the way
// the editor keeps it (paragraphs in the "default" fragment).
import { HocuspocusProvider, HocuspocusProviderWebsocket } from "@hocuspocus/provider";
import WebSocket from "ws";
import * as Y from "yjs";

export async function signInToken(baseUrl: string, email: string, password = "password123"): Promise<string> {
  const response = await fetch(`${baseUrl}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  const answer = (await response.json()) as { access_token: string };
  return answer.access_token;
}

export const collabUrl = (baseUrl: string) => `${baseUrl.replace(/^http/, "ws")}/collab`;

export interface TestClient {
  doc: Y.Doc;
  provider: HocuspocusProvider;
  /** Resolves once the provider has synced with the service. */
  synced: Promise<void>;
  /** Resolves when the service refuses the token. */
  refused: Promise<string>;
  destroy(): void;
}

export function connectClient(baseUrl: string, pageId: string, token: string): TestClient {
  const doc = new Y.Doc();
  let markSynced: () => void = () => {};
  let markRefused: (reason: string) => void = () => {};
  const synced = new Promise<void>((resolve) => (markSynced = resolve));
  const refused = new Promise<string>((resolve) => (markRefused = resolve));
  const socket = new HocuspocusProviderWebsocket({ url: collabUrl(baseUrl), WebSocketPolyfill: WebSocket });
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
export function appendParagraph(doc: Y.Doc, text: string): void {
  const fragment = doc.getXmlFragment("default");
  const paragraph = new Y.XmlElement("paragraph");
  paragraph.insert(0, [new Y.XmlText(text)]);
  fragment.insert(fragment.length, [paragraph]);
}

/** The texts of the document's paragraphs. */
export function paragraphs(doc: Y.Doc): string[] {
  return doc
    .getXmlFragment("default")
    .toArray()
    .map((node) => (node instanceof Y.XmlElement ? node.toArray().map((c) => (c instanceof Y.XmlText ? c.toString() : "")).join("") : ""));
}

/** Polls `predicate` until it holds (a test's time-out ends the wait otherwise). */
export async function until(predicate: () => boolean | Promise<boolean>, stepMs = 20): Promise<void> {
  while (!(await predicate())) await new Promise((resolve) => setTimeout(resolve, stepMs));
}
