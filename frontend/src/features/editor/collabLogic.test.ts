import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { replayedUploadUrls, rememberReplayedUpload, UPLOAD_REPLAYED_EVENT } from "../../lib/desktop/replayedUploads";
import {
  awarenessPositions,
  blocksDiffer,
  CURSOR_COLORS,
  cursorColorFor,
  decideCollabReadiness,
  isEmptyDoc,
  linkTargetOf,
  otherAuthor,
  safePeerColor,
  safePeerName,
  type ReadinessInputs,
} from "./collabLogic";
import { caretOf, linkClickAction, selectionOf } from "./extensions";
import { isAllowedLinkHref, isSafeFileUrl } from "../../lib/urls";
import { localFileIds, rewriteLocalFileUrls, rewriteLocalFileUrlsInContent } from "./localFileUrls";

const para = (text?: string) => ({
  type: "paragraph",
  ...(text === undefined ? {} : { content: [{ type: "text", text }] }),
});
const doc = (...content: unknown[]) => ({ type: "doc", content });

describe("readiness decision", () => {
  const base: ReadinessInputs = { providerSynced: true, hasRemoteCollabDoc: false, hasLocalCopy: false };
  it.each<[string, Partial<ReadinessInputs>, string]>([
    ["synced, revision prepared", { contentRev: 5, appliedRev: 4 }, "materialize"],
    ["synced, revision applied", { contentRev: 5, appliedRev: 5 }, "ready"],
    ["synced, applied ahead", { contentRev: 3, appliedRev: 4 }, "ready"],
    ["synced, revisions unknown (a cached record)", {}, "seed-if-empty"],
    ["synced, one revision missing", { contentRev: 5 }, "seed-if-empty"],
    ["offline, no remote document", { providerSynced: false }, "seed-if-empty"],
    [
      "offline, remote document and a local copy",
      { providerSynced: false, hasRemoteCollabDoc: true, hasLocalCopy: true },
      "seed-if-empty",
    ],
    ["offline, remote document, no local copy", { providerSynced: false, hasRemoteCollabDoc: true }, "degraded"],
  ])("%s", (_name, change, expected) => {
    expect(decideCollabReadiness({ ...base, ...change })).toBe(expected);
  });
});

describe("documents", () => {
  it.each<[unknown, boolean]>([
    [null, true],
    [{}, true],
    [doc(), true],
    [doc(para()), true],
    [doc(para("")), false],
    [doc(para("a")), false],
    [doc(para(), para()), false],
    [doc({ type: "heading" }), false],
  ])("isEmptyDoc(%j) is %s", (value, expected) => {
    expect(isEmptyDoc(value)).toBe(expected);
  });

  it.each<[string, unknown, unknown, boolean]>([
    ["same blocks", doc(para("a"), para("b")), doc(para("a"), para("b")), false],
    [
      "marks and attributes do not count",
      doc(para("a")),
      doc({ type: "paragraph", attrs: { x: 1 }, content: [{ type: "text", text: "a", marks: [{ type: "bold" }] }] }),
      false,
    ],
    ["another block count", doc(para("a")), doc(para("a"), para("b")), true],
    ["another text", doc(para("a")), doc(para("b")), true],
    ["another type", doc(para("a")), doc({ type: "heading", content: [{ type: "text", text: "a" }] }), true],
    [
      "nested text is joined",
      doc({ type: "bulletList", content: [{ type: "listItem", content: [para("x"), para("y")] }] }),
      doc({ type: "bulletList", content: [para("xy")] }),
      false,
    ],
    ["a block without a type string", doc({ content: [] }), doc({ type: 7, content: [] }), false],
  ])("blocksDiffer: %s", (_name, a, b, expected) => {
    expect(blocksDiffer(a, b)).toBe(expected);
  });
});

describe("presence of other users", () => {
  it("a user's cursor colour is one of the eight, the same for the same id, the first for none", () => {
    expect(cursorColorFor(undefined)).toBe(CURSOR_COLORS[0]);
    expect(cursorColorFor("")).toBe(CURSOR_COLORS[0]);
    expect(cursorColorFor("u-ada")).toBe(cursorColorFor("u-ada"));
    const colours = new Set(Array.from({ length: 40 }, (_, i) => cursorColorFor(`user-${i}`)));
    expect([...colours].every((c) => CURSOR_COLORS.includes(c))).toBe(true);
    expect(colours.size).toBeGreaterThan(4);
  });

  it.each<[unknown, string]>([
    ["#abc", "#abc"],
    ["#A1B2C3", "#A1B2C3"],
    ["#abcd", "#888"],
    ["red", "#888"],
    ["#fff; background-image: url(https://evil.example/x)", "#888"],
    ["rgb(1,2,3)", "#888"],
    [42, "#888"],
    [undefined, "#888"],
  ])("colour %j is used as %s", (value, expected) => {
    expect(safePeerColor(value)).toBe(expected);
  });

  it("names are plain shortened text", () => {
    expect(safePeerName('<img src=x onerror="alert(1)">')).toBe('<img src=x onerror="alert(1)">');
    expect(safePeerName("  Grace\u0000 ")).toBe("Grace");
    expect(safePeerName("x".repeat(500))).toHaveLength(80);
    expect(safePeerName({ name: "object" })).toBe("Unknown");
  });

  it("carets show a peer's name as text and only a plain hex colour", () => {
    const caret = caretOf({
      name: '<img src=x onerror="window.__pwned=1">',
      color: "red; background: url(https://evil.example)",
    });
    expect(caret.querySelector("img")).toBeNull();
    expect(caret.textContent).toBe('<img src=x onerror="window.__pwned=1">');
    expect(caret.style.borderColor).toBe("rgb(136, 136, 136)");
    expect(caretOf({ name: "Grace", color: "#34d399" }).style.borderColor).toBe("rgb(52, 211, 153)");
    expect(selectionOf({ color: "#abc" }).style).toBe("background-color: rgba(170, 187, 204, 0.25)");
    expect(selectionOf({ color: "expression(alert(1))" }).style).toBe("background-color: rgba(136, 136, 136, 0.25)");
  });

  it("positions list other clients with a cursor and a user, sanitised", () => {
    const states = new Map<number, Record<string, unknown>>([
      [1, { cursor: { anchor: { a: 1 }, head: { a: 2 } }, user: { name: "Me", color: "#f87171" } }],
      [2, { cursor: { anchor: { a: 3 }, head: { a: 4 } }, user: { name: "Grace Hopper", color: "#34d399" } }],
      [3, { cursor: { anchor: { a: 5 }, head: { a: 6 } }, user: { color: "javascript:alert(1)" } }],
      [4, { cursor: { anchor: null, head: { a: 1 } }, user: { name: "No anchor" } }],
      [5, { cursor: { anchor: { a: 1 }, head: { a: 1 } } }],
      [6, { user: { name: "No cursor" } }],
    ]);
    expect(awarenessPositions(states, 1)).toEqual([
      { anchor: { a: 3 }, head: { a: 4 }, name: "Grace Hopper", color: "#34d399" },
      { anchor: { a: 5 }, head: { a: 6 }, name: "Unknown", color: "#888" },
    ]);
  });
});

describe("links and files", () => {
  it.each<[unknown, boolean]>([
    ["https://example.com/a?b=c", true],
    ["http://example.com", true],
    ["mailto:ada@example.com", true],
    ["javascript:alert(1)", false],
    [" JavaScript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["tel:+123", false],
    ["tamri-local://localhost/x", false],
    ["/app/page/p-1", false],
    ["", false],
    [null, false],
  ])("link %j may open: %s", (href, expected) => {
    expect(isAllowedLinkHref(href)).toBe(expected);
  });

  it.each<[string, string | null]>([
    ["example.com", "https://example.com"],
    ["  https://example.com/x ", "https://example.com/x"],
    ["ada@example.com", "mailto:ada@example.com"],
    ["mailto:ada@example.com", "mailto:ada@example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["", null],
  ])("typed link %j becomes %j", (input, expected) => {
    expect(linkTargetOf(input)).toBe(expected);
  });

  it.each<[string | null, boolean, boolean, string]>([
    ["https://example.com", true, false, "ignore"],
    ["https://example.com", true, true, "open"],
    ["https://example.com", false, false, "open"],
    ["javascript:alert(1)", false, true, "block"],
    ["file:///etc/passwd", true, true, "block"],
    [null, false, false, "block"],
  ])("a click on %j (editing %s, modifier %s): %s", (href, editable, modifier, expected) => {
    expect(linkClickAction(href, editable, modifier)).toBe(expected);
  });

  it.each<[unknown, boolean]>([
    ["https://files.example.com/a.png", true],
    ["tamri-local://localhost/abc.png", true],
    ["blob:http://localhost/123", true],
    ["data:image/png;base64,AAAA", true],
    ["data:text/html;base64,AAAA", false],
    ["javascript:alert(1)", false],
    ["file:///tmp/x.png", false],
    ["", false],
  ])("file address %j loads: %s", (url, expected) => {
    expect(isSafeFileUrl(url)).toBe(expected);
  });
});

describe("replayed offline uploads", () => {
  function pageDoc() {
    const ydoc = new Y.Doc();
    const fragment = ydoc.getXmlFragment("default");
    const image = new Y.XmlElement("image");
    image.setAttribute("src", "tamri-local://localhost/tmp-1");
    const other = new Y.XmlElement("image");
    other.setAttribute("src", "tamri-local://localhost/tmp-9");
    const attachment = new Y.XmlElement("fileAttachment");
    attachment.setAttribute("url", "tamri-local://localhost/tmp-2");
    attachment.setAttribute("filename", "report.pdf");
    const quote = new Y.XmlElement("blockquote");
    const nested = new Y.XmlElement("image");
    nested.setAttribute("src", "tamri-local://localhost/tmp-1");
    quote.insert(0, [nested]);
    const paragraph = new Y.XmlElement("paragraph");
    paragraph.setAttribute("src", "tamri-local://localhost/tmp-1");
    fragment.insert(0, [image, other, attachment, quote, paragraph]);
    return { ydoc, image, other, attachment, nested, paragraph };
  }

  it("rewrites images and attachments of known temporary ids only, in one update", () => {
    const { ydoc, image, other, attachment, nested, paragraph } = pageDoc();
    let updates = 0;
    ydoc.on("update", () => (updates += 1));
    const changed = rewriteLocalFileUrls(ydoc, {
      "tmp-1": "https://files.example.com/f1.png",
      "tmp-2": "https://files.example.com/f2.pdf",
    });
    expect(changed).toBe(3);
    expect(updates).toBe(1);
    expect(image.getAttribute("src")).toBe("https://files.example.com/f1.png");
    expect(nested.getAttribute("src")).toBe("https://files.example.com/f1.png");
    expect(attachment.getAttribute("url")).toBe("https://files.example.com/f2.pdf");
    expect(other.getAttribute("src")).toBe("tamri-local://localhost/tmp-9");
    expect(paragraph.getAttribute("src")).toBe("tamri-local://localhost/tmp-1");
  });

  it("lists the temporary ids a document shows by their local address, once each, in document order", () => {
    const { ydoc } = pageDoc();
    expect(localFileIds(ydoc)).toEqual(["tmp-1", "tmp-9", "tmp-2"]);
    rewriteLocalFileUrls(ydoc, {
      "tmp-1": "https://files.example.com/f1.png",
      "tmp-9": "https://files.example.com/f9.png",
    });
    expect(localFileIds(ydoc)).toEqual(["tmp-2"]);
  });

  it("rewrites the same addresses in a document as JSON, leaving the original alone", () => {
    const local = (id: string) => `tamri-local://localhost/${id}`;
    const offline = doc(
      { type: "image", attrs: { src: local("tmp-1"), alt: "a" } },
      { type: "blockquote", content: [{ type: "image", attrs: { src: local("tmp-1") } }, para("kept")] },
      { type: "fileAttachment", attrs: { url: local("tmp-2"), filename: "r.pdf" } },
      { type: "image", attrs: { src: local("tmp-9") } },
      { type: "paragraph", attrs: { src: local("tmp-1") }, content: [{ type: "text", text: local("tmp-1") }] },
    );
    const before = JSON.stringify(offline);
    const urls = { "tmp-1": "https://files.example.com/f1.png", "tmp-2": "https://files.example.com/f2.pdf" };
    const rewritten = rewriteLocalFileUrlsInContent(offline, urls);
    expect(JSON.stringify(offline)).toBe(before);
    expect(rewritten).toEqual(
      doc(
        { type: "image", attrs: { src: urls["tmp-1"], alt: "a" } },
        { type: "blockquote", content: [{ type: "image", attrs: { src: urls["tmp-1"] } }, para("kept")] },
        { type: "fileAttachment", attrs: { url: urls["tmp-2"], filename: "r.pdf" } },
        { type: "image", attrs: { src: local("tmp-9") } },
        { type: "paragraph", attrs: { src: local("tmp-1") }, content: [{ type: "text", text: local("tmp-1") }] },
      ),
    );
  });

  it("remembers server addresses, announces them, refuses other schemes and forgets after 30 days", () => {
    localStorage.clear();
    const heard: unknown[] = [];
    const listener = (event: Event) => heard.push((event as CustomEvent).detail);
    window.addEventListener(UPLOAD_REPLAYED_EVENT, listener);
    rememberReplayedUpload("tmp-1", "https://files.example.com/f1.png");
    rememberReplayedUpload("tmp-2", "javascript:alert(1)");
    window.removeEventListener(UPLOAD_REPLAYED_EVENT, listener);
    expect(heard).toEqual([{ tempId: "tmp-1", url: "https://files.example.com/f1.png" }]);
    expect(replayedUploadUrls()).toEqual({ "tmp-1": "https://files.example.com/f1.png" });

    const stored = JSON.parse(localStorage.getItem("tm-replayed-uploads")!);
    stored["tmp-1"].at = Date.now() - 2_592_000_001;
    localStorage.setItem("tm-replayed-uploads", JSON.stringify(stored));
    expect(replayedUploadUrls()).toEqual({});
    expect(JSON.parse(localStorage.getItem("tm-replayed-uploads")!)).toEqual({});
  });
});

describe("the other author of a merge", () => {
  const savedAt = Date.parse("2026-03-01T10:00:00Z");
  const v = (author_id: string, author_name: string | null, created_at: string) => ({
    author_id,
    author_name,
    created_at,
  });
  it.each<[string, ReturnType<typeof v>[], number, string | null]>([
    [
      "first other author since the copy",
      [
        v("u-ada", "Ada", "2026-03-01T11:00:00Z"),
        v("u-grace", "Grace", "2026-03-01T10:30:00Z"),
        v("u-bob", "Bob", "2026-03-01T10:20:00Z"),
      ],
      savedAt,
      "Grace",
    ],
    ["older versions do not count", [v("u-grace", "Grace", "2026-03-01T09:00:00Z")], savedAt, null],
    ["exactly at the copy's time counts", [v("u-grace", "Grace", "2026-03-01T10:00:00Z")], savedAt, "Grace"],
    ["a version without a name does not count", [v("u-grace", null, "2026-03-01T11:00:00Z")], savedAt, null],
    [
      "without a valid time of the copy any other author counts",
      [v("u-grace", "Grace", "2020-01-01T00:00:00Z")],
      Number.NaN,
      "Grace",
    ],
  ])("%s", (_name, versions, at, expected) => {
    expect(otherAuthor(versions, "u-ada", at)).toBe(expected);
  });
});
