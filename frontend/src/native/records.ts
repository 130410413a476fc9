// The records native commands answer with that are the native side's own (no server record): queue
// rows, replay totals, the page cache's prefetch view of a page, cached file addresses, the update's
// phase and the sign-in listener's result.

/** One row of the native sync queue as the queue commands answer it. */
export interface SyncQueueEntry {
  id: number;
  operation: string;
  entity_type: string;
  entity_id: string;
  /** The change's JSON text, as its writer stored it. */
  payload: string;
  created_at?: string;
  retries?: number;
  last_error?: string | null;
  status?: "pending" | "failed" | "conflict";
}

export interface ReplayOutcome {
  synced: number;
  failed: number;
  conflicts: number;
}

/** What the native page cache knows of a page, as get_prefetch_candidates answers it. */
export interface PrefetchCandidate {
  id: string;
  has_content: boolean;
  content_bytes: number;
  yjs_state_bytes: number;
  db_bytes: number;
  cached_for: string | null;
  last_viewed_at: string | null;
  page_type: string;
  dirty: boolean;
  prefetch_attempts: number;
  prefetch_failed_at: string | null;
}

/** One row of the native cache's listing of cached server files. */
export interface CachedFileUrl {
  server_url: string;
  local_url: string;
}

/** Where the self-update stands, as update_status answers it. */
export type UpdatePhase =
  | { phase: "checking" }
  | { phase: "upToDate" }
  | { phase: "available"; version: string }
  | { phase: "downloading"; version: string; downloaded: number; total: number | null }
  | { phase: "installing"; version: string }
  | { phase: "ready"; version: string }
  | { phase: "failed"; stage: "check" | "download"; message: string };

/** What the loopback sign-in listener received from the provider. */
export interface OAuthLoopbackResult {
  code: string | null;
  state: string | null;
  error: string | null;
}
