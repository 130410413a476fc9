// Delivery of page text that only this device holds, without the page being opened: text typed while the
// collaboration service could not be reached lives in the page's local store, and the page stays marked
// unsent until the service acknowledges it. A pass takes each such page of the signed-in user that no
// open editor is delivering, loads its document from the local store, connects it to the service (files
// added offline are uploaded first, see collabConnection), waits until the service has acknowledged
// every local update, applies a content revision the server prepared (through a claim, as an opened page
// does), and disconnects. An offline copy of the page stays for the editor: the next opening reconciles
// it and shows the merge banner, as when the page had been opened now.
import { getSchema } from "@tiptap/core";
import { prosemirrorJSONToYXmlFragment } from "@tiptap/y-tiptap";
import { IndexeddbPersistence } from "y-indexeddb";
import * as Y from "yjs";
import { HttpError, NetworkError } from "../../lib/api/errors";
import type { ContentClaim, PageContent, PageRecord } from "../../lib/api/types";
import {
  clearPageUnsent,
  collabStoreName,
  loadUnsentPages,
  pageHasSession,
  unsentPages,
} from "../../lib/desktop/localStores";
import { decideCollabReadiness, isEmptyDoc } from "./collabLogic";
import { createCollabConnection, type CollabConnection } from "./collabConnection";
import { pageExtensions } from "./extensions";

/** How long one page may take to be acknowledged before the pass leaves it for the next one. */
export const DELIVERY_SYNC_TIMEOUT_MS = 30_000;

export interface DeliveryDeps {
  url: string;
  token(): Promise<string | null>;
  /** The page record as the server has it now (its content revisions). */
  readServerPage(pageId: string): Promise<PageRecord>;
  /** Whether this device still has the page (a page created offline and not yet sent, say). */
  pageKnownLocally(pageId: string): Promise<boolean>;
  claimPageContentRevision(pageId: string): Promise<ContentClaim | null>;
  completePageContentClaim(pageId: string, claimId: string, appliedRev: number): Promise<unknown>;
  beforeSync?(doc: Y.Doc, origin: unknown): Promise<void>;
  /** The service acknowledged this device's changes of the page (it stores them on its own schedule). */
  ownChangesAcknowledged?(pageId: string): void;
  isOnline(): boolean;
  WebSocketPolyfill?: unknown;
  syncTimeoutMs?: number;
}

export type DeliveryResult = "delivered" | "waiting" | "gone";

let schema: ReturnType<typeof getSchema> | null = null;
/** The page editor's document schema (for a prepared revision written without an editor). */
function pageSchema() {
  schema ??= getSchema(pageExtensions({ placeholder: "", openLink: () => {}, collab: null }));
  return schema;
}

/** Replaces the document's content by `content` (the editor's JSON), as the editor's setContent does. */
export function replaceDocContent(doc: Y.Doc, content: PageContent): void {
  prosemirrorJSONToYXmlFragment(pageSchema(), content, doc.getXmlFragment("default"));
}

/** Resolves once the provider is synced and the service has acknowledged every local update. */
function acknowledged(connection: CollabConnection, timeoutMs: number): Promise<void> {
  const { provider } = connection;
  return new Promise<void>((resolve, reject) => {
    const done = () => provider.isSynced && provider.unsyncedChanges === 0;
    const check = () => {
      if (!done()) return;
      finish();
      resolve();
    };
    const refused = ({ reason }: { reason: string }) => {
      finish();
      reject(new Error(`the collaboration service refused the page: ${reason}`));
    };
    const timer = setTimeout(() => {
      finish();
      reject(new Error("the collaboration service did not acknowledge the page in time"));
    }, timeoutMs);
    const finish = () => {
      clearTimeout(timer);
      provider.off("synced", check);
      provider.off("unsyncedChanges", check);
      provider.off("authenticationFailed", refused);
    };
    provider.on("synced", check);
    provider.on("unsyncedChanges", check);
    provider.on("authenticationFailed", refused);
    check();
  });
}

/** Delivers one page's unsent text; clears its mark once the service acknowledged it. */
export async function deliverPageText(pageId: string, deps: DeliveryDeps): Promise<DeliveryResult> {
  let record: PageRecord;
  try {
    record = await deps.readServerPage(pageId);
  } catch (error) {
    if (error instanceof NetworkError) throw error;
    if (error instanceof HttpError && error.status === 404 && !(await deps.pageKnownLocally(pageId))) {
      // Deleted on the server and gone from this device: there is nothing to deliver it to.
      console.warn(`[editor] unsent text of page ${pageId} dropped: the page is gone`);
      clearPageUnsent(pageId);
      return "gone";
    }
    // Not on the server yet (created offline, not yet replayed), or not readable now: next pass.
    return "waiting";
  }
  console.debug(`[editor] delivering the unsent text of page ${pageId}`);
  const doc = new Y.Doc();
  const persistence = new IndexeddbPersistence(collabStoreName(pageId), doc);
  let connection: CollabConnection | null = null;
  try {
    await persistence.whenSynced;
    if (doc.store.clients.size === 0) {
      // The store holds nothing (it was removed): nothing is left to deliver.
      clearPageUnsent(pageId);
      return "delivered";
    }
    connection = createCollabConnection({
      url: deps.url,
      pageId,
      doc,
      token: () => deps.token(),
      beforeSync: deps.beforeSync,
      WebSocketPolyfill: deps.WebSocketPolyfill,
    });
    void connection.socket.connect();
    const timeout = deps.syncTimeoutMs ?? DELIVERY_SYNC_TIMEOUT_MS;
    await acknowledged(connection, timeout);
    // What an opened page does once it is synced: apply a prepared revision, or fill an empty document.
    const decision = decideCollabReadiness({
      providerSynced: true,
      hasRemoteCollabDoc: record.has_collab_doc ?? false,
      hasLocalCopy: true,
      contentRev: record.content_rev,
      appliedRev: record.collab_applied_rev,
    });
    if (decision === "materialize") {
      try {
        const claim = await deps.claimPageContentRevision(pageId);
        if (claim && claim.content_rev > 0) {
          replaceDocContent(doc, claim.content);
          await deps.completePageContentClaim(pageId, claim.claim_id, claim.content_rev);
        }
      } catch (error) {
        console.warn("[editor] could not materialize page content revision", error);
      }
    } else if (decision === "seed-if-empty") {
      const fragment = doc.getXmlFragment("default");
      const initial = record.content;
      if (fragment.length === 0 && initial && typeof initial === "object" && !isEmptyDoc(initial))
        replaceDocContent(doc, initial);
    }
    // Once more the whole document, acknowledged: an acknowledgement counted before the handshake (of a
    // change sent while the connection was signing in) is then never taken for the document's own.
    connection.provider.documentUpdateHandler(Y.encodeStateAsUpdate(doc), null);
    await acknowledged(connection, timeout);
    clearPageUnsent(pageId);
    deps.ownChangesAcknowledged?.(pageId);
    console.debug(`[editor] the unsent text of page ${pageId} was delivered`);
    return "delivered";
  } finally {
    connection?.destroy();
    await persistence.destroy();
    doc.destroy();
  }
}

export interface PageTextDelivery {
  /** One pass over the signed-in user's unsent pages (a pass under way is shared). */
  run(): Promise<void>;
}

export function createPageTextDelivery(deps: DeliveryDeps): PageTextDelivery {
  let running: Promise<void> | null = null;
  const pass = async () => {
    await loadUnsentPages();
    for (const page of unsentPages()) {
      if (!deps.isOnline()) return;
      // An open editor delivers its page itself.
      if (pageHasSession(page.pageId)) continue;
      try {
        await deliverPageText(page.pageId, deps);
      } catch (error) {
        console.warn(`[editor] could not deliver the unsent text of page ${page.pageId}:`, error);
        if (error instanceof NetworkError) return;
      }
    }
  };
  return {
    run() {
      running ??= pass().finally(() => {
        running = null;
      });
      return running;
    },
  };
}
