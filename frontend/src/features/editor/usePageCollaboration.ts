// The collaboration state of the open page for the editor component: whether collaboration runs (an
// editable page with an id and a stored access token), its session (set up anew for another page, another
// condition or a retry, torn down when it turns "degraded"), its state and connection, and the offline
// copy of edits made without collaboration.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient } from "../../apiClient";
import { COLLAB_URL } from "../../config";
import type { PageContent, PageRecord } from "../../lib/api/types";
import { isOnline, onConnectivityChange, PROBE_INTERVAL_MS } from "../../lib/desktop/connectivity";
import {
  clearOfflineBody,
  hasLocalCollabCopy,
  OFFLINE_COPY_SAVE_DELAY_MS,
  readOfflineBody,
  saveOfflineBody,
  stampLocalCollabAccess,
} from "../../lib/desktop/localStores";
import { replayedUploadUrls, UPLOAD_REPLAYED_EVENT } from "../../lib/desktop/replayedUploads";
import type { DeliveryDeps } from "./backgroundDelivery";
import {
  CollabSession,
  type CollabDeps,
  type CollabInputs,
  type CollabState,
  type OfflineMerge,
} from "./collabSession";
import { deliverLocalFiles, type LocalFileHold } from "./localFileUrls";
import { commands } from "../../native/commands";

/** The stored access token, refreshed first when it has expired. */
async function collabToken(): Promise<string | null> {
  if (apiClient.isTokenExpired() && apiClient.hasRefreshToken()) await apiClient.tryRefresh();
  return apiClient.getToken();
}

/** While uploads added offline cannot be sent, a page document waits for the next replay pass (or the
 *  connectivity probe's cadence) before trying them again. */
const waitForUploads: LocalFileHold = {
  async stillQueued(tempIds) {
    const wanted = new Set(tempIds);
    const pending = await apiClient.invokeLocal(commands.getSyncQueueEntries);
    return pending.some((entry) => entry.operation === "uploadFile" && wanted.has(entry.entity_id));
  },
  nextAttempt: () =>
    new Promise<void>((resolve) => {
      const done = () => {
        clearTimeout(timer);
        stop();
        resolve();
      };
      const timer = setTimeout(done, PROBE_INTERVAL_MS);
      const stop = apiClient.onReplayFinished(done);
    }),
};

/** Before a page document is exchanged with the service: files added offline are uploaded first, and
 *  the exchange waits while they cannot be, so the service never gets an address only this device has. */
const uploadLocalFilesFirst = (doc: Parameters<typeof deliverLocalFiles>[0], origin: unknown) =>
  deliverLocalFiles(doc, (ids) => apiClient.replayUploadsNow(ids), replayedUploadUrls, origin, waitForUploads);

/** How the background delivery of unsent page text reaches the service, the server and the cache. */
export function defaultDeliveryDeps(): DeliveryDeps {
  return {
    url: COLLAB_URL,
    token: collabToken,
    readServerPage: (pageId) => apiClient.readServerPage(pageId),
    pageKnownLocally: (pageId) =>
      apiClient.invokeLocal(commands.getCachedPage, { page_id: pageId }).then(
        () => true,
        () => false,
      ),
    claimPageContentRevision: (pageId) => apiClient.claimPageContentRevision(pageId),
    completePageContentClaim: (pageId, claimId, rev) => apiClient.completePageContentClaim(pageId, claimId, rev),
    beforeSync: uploadLocalFilesFirst,
    ownChangesAcknowledged: (pageId) => apiClient.refreshPageRecordLater(pageId),
    isOnline,
  };
}

/** How the session reaches the service, the server and the stores; tests replace parts of it. */
export function defaultCollabDeps(onOfflineMerge: (merge: OfflineMerge) => Promise<void>): CollabDeps {
  return {
    url: COLLAB_URL,
    token: collabToken,
    beforeSync: uploadLocalFilesFirst,
    ownChangesAcknowledged: (pageId) => apiClient.refreshPageRecordLater(pageId),
    claimPageContentRevision: (pageId) => apiClient.claimPageContentRevision(pageId),
    completePageContentClaim: (pageId, claimId, rev) => apiClient.completePageContentClaim(pageId, claimId, rev),
    stampLocalCollabAccess,
    hasLocalCollabCopy,
    saveOfflineBody,
    readOfflineBody,
    clearOfflineBody,
    onOfflineMerge,
    replayedUploads: replayedUploadUrls,
  };
}

export function inputsOf(page: PageRecord): CollabInputs {
  return {
    pageId: page.id,
    initialContent: page.content,
    hasRemoteCollabDoc: page.has_collab_doc ?? false,
    contentRev: page.content_rev,
    collabAppliedRev: page.collab_applied_rev,
  };
}

export interface PageCollaboration {
  /** Collaboration runs for this page. */
  runs: boolean;
  state: CollabState;
  /** The collaboration service is connected. */
  connected: boolean;
  /** The session the editor binds to (null without collaboration, and while degraded). */
  session: CollabSession | null;
  retry(): void;
  /** Copies the document aside after a pause (edits made without collaboration). */
  savePlainCopy(content: () => PageContent): void;
}

export function usePageCollaboration(
  page: PageRecord,
  editable: boolean,
  onOfflineMerge: (merge: OfflineMerge) => Promise<void>,
  onCopiedAside: () => void,
  makeDeps: (onOfflineMerge: (merge: OfflineMerge) => Promise<void>) => CollabDeps = defaultCollabDeps,
): PageCollaboration {
  const runs = editable && page.id !== "" && apiClient.getToken() !== null;
  const [generation, setGeneration] = useState(0);
  const [state, setState] = useState<CollabState>(runs ? "connecting" : "ready");
  const [connected, setConnected] = useState(false);
  const [session, setSession] = useState<CollabSession | null>(null);
  const pageRef = useRef(page);
  pageRef.current = page;
  const mergeRef = useRef(onOfflineMerge);
  mergeRef.current = onOfflineMerge;
  const copiedRef = useRef(onCopiedAside);
  copiedRef.current = onCopiedAside;
  const makeDepsRef = useRef(makeDeps);

  useEffect(() => {
    setConnected(false);
    if (!runs) {
      setState("ready");
      setSession(null);
      return;
    }
    setState("connecting");
    const next = new CollabSession(
      inputsOf(pageRef.current),
      makeDepsRef.current((merge) => mergeRef.current(merge)),
      {
        state: setState,
        connected: setConnected,
        copiedAside: () => copiedRef.current(),
      },
    );
    setSession(next);
    return () => next.destroy();
  }, [page.id, runs, generation]);

  // "Degraded": the collaboration goes; the page shows its record's body read-only.
  useEffect(() => {
    if (state === "degraded" && session) {
      session.destroy();
      setSession(null);
    }
  }, [state, session]);

  // A reloaded record may carry a newer content revision.
  useEffect(() => {
    session?.update(inputsOf(pageRef.current));
  }, [session, page.content_rev, page.collab_applied_rev]);

  // Reconnect as soon as the app finds the server again; rewrite uploads replayed meanwhile.
  useEffect(() => {
    if (!session) return;
    const stop = onConnectivityChange((online) => {
      if (online) session.reconnect();
    });
    const onReplayed = (event: Event) => {
      const detail = (event as CustomEvent<{ tempId?: unknown; url?: unknown }>).detail;
      if (typeof detail?.tempId === "string" && typeof detail.url === "string")
        session.rewriteUploads({ [detail.tempId]: detail.url });
    };
    window.addEventListener(UPLOAD_REPLAYED_EVENT, onReplayed);
    return () => {
      stop();
      window.removeEventListener(UPLOAD_REPLAYED_EVENT, onReplayed);
    };
  }, [session]);

  // Edits without collaboration go to the offline copy only.
  const plainTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(plainTimer.current), [page.id, session]);
  const savePlainCopy = useCallback((content: () => PageContent) => {
    clearTimeout(plainTimer.current);
    const pageId = pageRef.current.id;
    plainTimer.current = setTimeout(
      () => void saveOfflineBody(pageId, content()).then(() => copiedRef.current()),
      OFFLINE_COPY_SAVE_DELAY_MS,
    );
  }, []);

  const retry = useCallback(() => {
    setState("connecting");
    setGeneration((g) => g + 1);
  }, []);

  // A page shown read-only for want of the service tries again by itself once the app finds the server
  // again (Retry does the same at once).
  useEffect(() => {
    if (state !== "degraded" || !runs) return;
    return onConnectivityChange((online) => {
      if (online) retry();
    });
  }, [state, runs, retry]);

  return { runs, state, connected, session, retry, savePlainCopy };
}
