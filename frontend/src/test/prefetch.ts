// Page summaries and cached-page rows for the prefetch tests, with every field at a plain default.
import type { PrefetchCandidate, PrefetchSummary } from "../lib/desktop/prefetch";

export const candidate = (id: string, fields: Partial<PrefetchCandidate> = {}): PrefetchCandidate => ({
  id,
  has_content: false,
  content_bytes: 0,
  yjs_state_bytes: 0,
  db_bytes: 0,
  cached_for: null,
  last_viewed_at: null,
  page_type: "document",
  dirty: false,
  prefetch_attempts: 0,
  prefetch_failed_at: null,
  ...fields,
});
export const summary = (id: string, fields: Partial<PrefetchSummary> = {}): PrefetchSummary => ({
  id,
  content_bytes: 100,
  has_collab_doc: false,
  page_type: "document",
  updated_at: "2026-01-01T00:00:00Z",
  ...fields,
});
/** The clock of the tests that fix it. */
export const NOW = Date.parse("2026-03-01T12:00:00Z");
