// Turns a failure into a sentence a user understands. Raw texts (a native command's "Query returned no
// rows", the transport's "Load failed", an HTTP detail line) stay in the console; the screen shows one of
// the sentences of the common namespace's `errors` entries, or the server's own message when it sent one.
import type { TFunction } from "i18next";
import { HttpError, NetworkError, RequestAbortedError } from "./api/errors";

/** What failed to load, when a more precise sentence exists for it (e.g. a page not kept offline). */
export type UserErrorSubject = "page";

/** The translation key of the sentence for `error` (under common:errors), or null for the server's own text. */
export function userErrorKey(error: unknown, subject?: UserErrorSubject): string | null {
  if (error instanceof NetworkError) return "errors.unreachable";
  if (error instanceof RequestAbortedError) return "errors.cancelled";
  if (error instanceof HttpError) {
    if (error.status === 401 || error.status === 403) return "errors.forbidden";
    if (error.status === 404) return "errors.notFound";
    if (error.status === 409) return "errors.conflict";
    if (error.status >= 500) return "errors.server";
    // A 4xx with the server's own sentence: show it as it stands.
    return error.message && !error.message.startsWith("Request failed (HTTP") ? null : "errors.generic";
  }
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  if (text === "Query returned no rows") return subject === "page" ? "errors.pageNotCached" : "errors.notCached";
  // A request made straight through fetch (not the request layer) fails in transport with the engine's
  // TypeError: "Load failed" (WebKit), "Failed to fetch" (Chromium), "NetworkError ..." (Firefox).
  if (error instanceof TypeError && /load failed|failed to fetch|networkerror|fetch failed/i.test(text))
    return "errors.unreachable";
  return "errors.generic";
}

/** The sentence to show for `error`; the raw error is logged with `area` as its prefix. */
export function userError(t: TFunction, error: unknown, area = "[ui]", subject?: UserErrorSubject): string {
  console.warn(area, error);
  const key = userErrorKey(error, subject);
  if (key === null) return (error as HttpError).message;
  return t(key, { ns: "common" });
}
