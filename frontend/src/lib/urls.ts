// Which addresses the window may open or load, and the address under which it serves files kept on this
// device. Every check of a link, an image source or a file address found in a page, a cell or a file list
// goes through here, so what may be followed is decided in one place. Each check keeps its own set of
// kinds: a link may be mail, an image may be a local copy or a blob, a file list follows web links only.

/** The scheme under which the web view loads cached files and pending uploads. */
export const LOCAL_FILE_PROTOCOL = "tamri-local:";
/** A cached file or pending upload is served at this prefix followed by its row id. */
export const LOCAL_FILE_PREFIX = "tamri-local://localhost/";

/** The kinds of link a page or a cell may open. */
export const LINK_PROTOCOLS = ["http:", "https:", "mailto:"];
/** The kinds of address a page's image or file may be loaded from. */
export const FILE_PROTOCOLS = ["http:", "https:", LOCAL_FILE_PROTOCOL, "blob:"];
/** The kinds of address a read-only file attachment may point at. */
export const ATTACHMENT_PROTOCOLS = ["http:", "https:", LOCAL_FILE_PROTOCOL];
/** Web addresses only. */
export const WEB_PROTOCOLS = ["http:", "https:"];

/** The protocol of an absolute URL ("https:"), or null when the text is none. */
function protocolOf(text: string): string | null {
  try {
    return new URL(text).protocol;
  } catch {
    return null;
  }
}

/** Whether a page's link may be opened: absolute http, https and mailto addresses only. */
export function isAllowedLinkHref(href: unknown): href is string {
  if (typeof href !== "string" || href.trim() === "") return false;
  return LINK_PROTOCOLS.includes(protocolOf(href.trim()) ?? "");
}

/** Whether a document's image or file address may be loaded: web, the program's local files, blobs and
 *  inline images. */
export function isSafeFileUrl(value: unknown): value is string {
  if (typeof value !== "string" || value === "") return false;
  if (/^data:image\/(png|jpe?g|gif|webp|avif);base64,/i.test(value)) return true;
  return FILE_PROTOCOLS.includes(protocolOf(value) ?? "");
}

/** The URL when its kind is one of `protocols` (or a path of this app), else null. */
export function safeUrl(value: unknown, protocols: string[]): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  const text = value.trim();
  if (text.startsWith("/") && !text.startsWith("//")) return text;
  return protocols.includes(protocolOf(text) ?? "") ? text : null;
}

/** A URL that may be opened from a cell: web and mail addresses only (a bare host gets https). */
export function safeHref(value: string): string | null {
  const text = value.trim();
  if (text === "") return null;
  const candidate = /^[a-z][a-z0-9+.-]*:/i.test(text) ? text : `https://${text}`;
  try {
    const url = new URL(candidate);
    return LINK_PROTOCOLS.includes(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

/** Only web links are followed from the file list; anything else is shown as plain text. */
export function isSafeLink(url: string | undefined): url is string {
  return typeof url === "string" && /^https?:\/\//i.test(url);
}

/** Whether the URL is an absolute http or https URL (the only ones a prefetch downloads). */
export function isWebUrl(url: string): boolean {
  return WEB_PROTOCOLS.includes(protocolOf(url) ?? "");
}
