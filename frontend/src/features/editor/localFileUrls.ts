// Rewrites the addresses of replayed offline uploads inside a page's collaborative document: an image's
// `src` or a file attachment's `url` equal to "tamri-local://localhost/{temp id}" becomes the server's URL
// for that upload. The change is an ordinary document edit, so collaborators and the local store get it.
import * as Y from "yjs";

export const LOCAL_FILE_PREFIX = "tamri-local://localhost/";

const URL_ATTRIBUTE: Record<string, string> = { image: "src", fileAttachment: "url" };

/** Replaces the local addresses of the given temporary ids; answers how many attributes changed. */
export function rewriteLocalFileUrls(doc: Y.Doc, urls: Record<string, string>, field = "default"): number {
  if (Object.keys(urls).length === 0) return 0;
  let changed = 0;
  const visit = (node: Y.XmlElement | Y.XmlFragment) => {
    for (const child of node.toArray()) {
      if (!(child instanceof Y.XmlElement)) continue;
      const attribute = URL_ATTRIBUTE[child.nodeName];
      const value = attribute ? child.getAttribute(attribute) : undefined;
      if (typeof value === "string" && value.startsWith(LOCAL_FILE_PREFIX)) {
        const target = urls[value.slice(LOCAL_FILE_PREFIX.length)];
        if (target) {
          child.setAttribute(attribute, target);
          changed += 1;
        }
      }
      visit(child);
    }
  };
  doc.transact(() => visit(doc.getXmlFragment(field)));
  return changed;
}
