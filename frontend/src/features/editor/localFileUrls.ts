// Rewrites the addresses of replayed offline uploads inside a page's collaborative document: an image's
// `src` or a file attachment's `url` equal to "tamri-local://localhost/{temp id}" becomes the server's URL
// for that upload. The change is an ordinary document edit, so collaborators and the local store get it.
import * as Y from "yjs";

import { LOCAL_FILE_PREFIX } from "../../lib/urls";

const URL_ATTRIBUTE: Record<string, string> = { image: "src", fileAttachment: "url" };

/** Calls `visit` with each image or attachment element and its file address attribute, in document order. */
function eachFileNode(
  node: Y.XmlElement | Y.XmlFragment,
  visit: (element: Y.XmlElement, attribute: string) => void,
): void {
  for (const child of node.toArray()) {
    if (!(child instanceof Y.XmlElement)) continue;
    const attribute = URL_ATTRIBUTE[child.nodeName];
    if (attribute) visit(child, attribute);
    eachFileNode(child, visit);
  }
}

/** The temporary ids of the pending uploads the document shows by their local address. */
export function localFileIds(doc: Y.Doc, field = "default"): string[] {
  const ids = new Set<string>();
  eachFileNode(doc.getXmlFragment(field), (element, attribute) => {
    const value = element.getAttribute(attribute);
    if (typeof value === "string" && value.startsWith(LOCAL_FILE_PREFIX))
      ids.add(value.slice(LOCAL_FILE_PREFIX.length));
  });
  return [...ids];
}

/** Replaces the local addresses of the given temporary ids (in one transaction of `origin`); answers how
 *  many attributes changed. */
export function rewriteLocalFileUrls(
  doc: Y.Doc,
  urls: Record<string, string>,
  field = "default",
  origin: unknown = null,
): number {
  if (Object.keys(urls).length === 0) return 0;
  let changed = 0;
  doc.transact(
    () =>
      eachFileNode(doc.getXmlFragment(field), (element, attribute) => {
        const value = element.getAttribute(attribute);
        if (typeof value !== "string" || !value.startsWith(LOCAL_FILE_PREFIX)) return;
        const target = urls[value.slice(LOCAL_FILE_PREFIX.length)];
        if (target) {
          element.setAttribute(attribute, target);
          changed += 1;
        }
      }),
    origin,
  );
  return changed;
}

/** The same rewrite in a document as JSON (an offline copy of a page body); answers a new document. */
export function rewriteLocalFileUrlsInContent<T>(content: T, urls: Record<string, string>): T {
  if (Object.keys(urls).length === 0) return content;
  const visit = (node: unknown): unknown => {
    if (!node || typeof node !== "object" || Array.isArray(node)) return node;
    const copy = { ...(node as Record<string, unknown>) };
    const attribute = typeof copy.type === "string" ? URL_ATTRIBUTE[copy.type] : undefined;
    const attrs = copy.attrs as Record<string, unknown> | undefined;
    const value = attribute && attrs && typeof attrs === "object" ? attrs[attribute] : undefined;
    if (attribute && typeof value === "string" && value.startsWith(LOCAL_FILE_PREFIX)) {
      const target = urls[value.slice(LOCAL_FILE_PREFIX.length)];
      if (target) copy.attrs = { ...attrs, [attribute]: target };
    }
    if (Array.isArray(copy.content)) copy.content = copy.content.map(visit);
    return copy;
  };
  return visit(content) as T;
}

/** How a document waits for uploads that cannot be sent yet (the server answers again later). */
export interface LocalFileHold {
  /** Whether uploads of these temporary ids still wait in the queue (neither sent nor given up on). */
  stillQueued(tempIds: string[]): Promise<boolean>;
  /** Resolves when another attempt is worth making (the next replay pass, say). */
  nextAttempt(): Promise<void>;
}

/**
 * Before a document is exchanged with the collaboration service: uploads the files added offline that it
 * shows (through `uploadNow`, which sends the queued uploads of those temporary ids) and puts their server
 * addresses in. The rewrite is made as `origin` (the connection's provider): it is not sent on its own,
 * before the connection is signed in, but with the handshake that follows, as part of the document.
 * With `hold`, an upload that cannot be sent now (the file service answers an error, the token cannot be
 * renewed yet) keeps the exchange waiting until it is sent, so the service never gets a local address;
 * one given up on (in the sync panel as failed) no longer does.
 */
export async function deliverLocalFiles(
  doc: Y.Doc,
  uploadNow: (tempIds: string[]) => Promise<void>,
  replayed: () => Record<string, string>,
  origin: unknown = null,
  hold?: LocalFileHold,
): Promise<void> {
  for (;;) {
    const ids = localFileIds(doc);
    if (ids.length === 0) return;
    const known = replayed();
    const waiting = ids.filter((id) => !known[id]);
    if (waiting.length > 0) await uploadNow(waiting);
    rewriteLocalFileUrls(doc, replayed(), "default", origin);
    if (!hold) return;
    const left = localFileIds(doc);
    if (left.length === 0 || !(await hold.stillQueued(left))) return;
    await hold.nextAttempt();
  }
}
