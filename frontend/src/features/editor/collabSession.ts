// The collaboration around one open page: its Yjs document, the page's local store (y-indexeddb) and the
// connection to the collaboration service (a Hocuspocus provider), and the decisions taken on them:
// when the page is ready and how (from the service, applying a prepared content revision through a
// claim; from the local store or the page record; or not at all, "degraded"), the offline-copy gate and
// its timer, the reconciliation of an offline copy after the next sync, other users' cursor positions for
// the window, and whether the page's local store holds updates the service has not acknowledged yet (the
// page then counts as an unsent change until they are). The editor is created around `doc` and
// `provider` and handed to `start`.
import type { HocuspocusProvider, HocuspocusProviderWebsocket } from "@hocuspocus/provider";
import { IndexeddbPersistence } from "y-indexeddb";
import * as Y from "yjs";
import type { ContentClaim, PageContent } from "../../lib/api/types";
import {
  clearPageUnsent,
  collabStoreName,
  hasUnsentUpdates,
  COLLAB_SLOW_SYNC_MS,
  COLLAB_SYNC_FALLBACK_MS,
  markPageUnsent,
  OFFLINE_COPY_SAVE_DELAY_MS,
  setPageLive,
  setPageSession,
  UNSENT_CLEAR_DELAY_MS,
  type OfflineBody,
} from "../../lib/desktop/localStores";
import {
  awarenessPositions,
  blocksDiffer,
  decideCollabReadiness,
  isEmptyDoc,
  type AwarenessPosition,
} from "./collabLogic";
import { createCollabConnection } from "./collabConnection";
import { rewriteLocalFileUrls, rewriteLocalFileUrlsInContent } from "./localFileUrls";

export type CollabState = "connecting" | "ready" | "degraded";

/** What the page screen gives for the open page. */
export interface CollabInputs {
  pageId: string;
  initialContent: PageContent | null;
  hasRemoteCollabDoc: boolean;
  contentRev?: number;
  collabAppliedRev?: number;
}

export interface OfflineMerge {
  pageId: string;
  offlineContent: PageContent;
  mergedContent: PageContent;
  savedAt: number;
}

/** The editor as the session uses it. */
export interface SessionEditor {
  getJSON(): PageContent;
  /** Replaces the document without announcing an update. */
  replaceContent(content: PageContent): void;
}

export interface CollabDeps {
  url: string;
  /** The stored access token (refreshed first when it has expired), or null. */
  token(): Promise<string | null>;
  claimPageContentRevision(pageId: string): Promise<ContentClaim | null>;
  completePageContentClaim(pageId: string, claimId: string, appliedRev: number): Promise<unknown>;
  stampLocalCollabAccess(pageId: string): void;
  hasLocalCollabCopy(pageId: string): Promise<boolean>;
  saveOfflineBody(pageId: string, content: PageContent): Promise<void>;
  readOfflineBody(pageId: string): Promise<OfflineBody | null>;
  clearOfflineBody(pageId: string): Promise<void>;
  /** The page editor's handler of an offline copy that differs from the merged document; failing keeps
   *  the copy for the next reconciliation. */
  onOfflineMerge(merge: OfflineMerge): Promise<void>;
  /** The uploads replayed so far (temporary id → server URL), rewritten in the document once it is ready. */
  replayedUploads?(): Record<string, string>;
  /** Runs `callback` before the next paint (edits are allowed from then on). */
  nextFrame?(callback: () => void): void;
  /** Runs on every connection before the document is exchanged (see collabConnection). */
  beforeSync?(doc: Y.Doc, origin: unknown): Promise<void>;
  /** The service acknowledged changes made in this session; it stores them (and renews the page's
   *  updated_at) on its own schedule. */
  ownChangesAcknowledged?(pageId: string): void;
  /** The record of pages whose store holds unacknowledged updates (default: the shared one). */
  unsent?: UnsentTracker;
  WebSocketPolyfill?: unknown;
  fallbackMs?: number;
  /** The further wait for a document whose service has answered (COLLAB_SLOW_SYNC_MS). */
  slowSyncMs?: number;
  offlineSaveDelayMs?: number;
  unsentClearDelayMs?: number;
}

export interface UnsentTracker {
  mark(pageId: string): void;
  clear(pageId: string): void;
  /** The session is connected to the service (true) or not. */
  live(pageId: string, live: boolean): void;
  /** A session of the page began (true) or ended (false). */
  session(pageId: string, open: boolean): void;
  has(pageId: string): boolean;
}

const sharedUnsentTracker: UnsentTracker = {
  mark: markPageUnsent,
  clear: clearPageUnsent,
  live: setPageLive,
  session: setPageSession,
  has: hasUnsentUpdates,
};

export interface SessionListener {
  state(state: CollabState): void;
  connected(connected: boolean): void;
  /** An offline copy of the edits was written. */
  copiedAside?(): void;
}

const AWARENESS_EVENT = "collab-awareness-change";

declare global {
  interface Window {
    __collabAwarenessPositions?: AwarenessPosition[];
  }
}

function publishPositions(positions: AwarenessPosition[]): void {
  if (typeof window === "undefined") return;
  window.__collabAwarenessPositions = positions;
  window.dispatchEvent(new Event(AWARENESS_EVENT));
}

export class CollabSession {
  readonly doc = new Y.Doc();
  readonly provider: HocuspocusProvider;
  private readonly socket: HocuspocusProviderWebsocket;
  private readonly persistence: IndexeddbPersistence;
  private readonly unsent: UnsentTracker;
  /** Changes of this device (made in this session, or kept unsent from an earlier one) whose
   *  acknowledgement has not been reported yet. */
  private ownChanges = false;
  private unsentTimer: ReturnType<typeof setTimeout> | undefined;
  private editor: SessionEditor | null = null;
  private inputs: CollabInputs;
  private state: CollabState = "connecting";
  private decided = false;
  private ended = false;
  private editsAllowed = false;
  private gateOpen = true;
  private lastAppliedRev = 0;
  private claiming = false;
  /** The local store gave the document content (known once it is loaded). */
  private localContent = false;
  private fallbackTimer: ReturnType<typeof setTimeout> | undefined;
  private waitedForSlowSync = false;
  private saveTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly cleanups: Array<() => void> = [];

  constructor(
    inputs: CollabInputs,
    private readonly deps: CollabDeps,
    private readonly listener: SessionListener,
  ) {
    this.inputs = inputs;
    this.unsent = deps.unsent ?? sharedUnsentTracker;
    this.unsent.session(inputs.pageId, true);
    // Updates kept from an earlier session are this device's own too: delivered with the handshake.
    this.ownChanges = this.unsent.has(inputs.pageId);
    this.persistence = new IndexeddbPersistence(collabStoreName(inputs.pageId), this.doc);
    deps.stampLocalCollabAccess(inputs.pageId);
    // The service is reached only once the local store is loaded (see start).
    const connection = createCollabConnection({
      url: deps.url,
      pageId: inputs.pageId,
      doc: this.doc,
      token: () => deps.token(),
      beforeSync: deps.beforeSync,
      WebSocketPolyfill: deps.WebSocketPolyfill,
    });
    this.socket = connection.socket;
    this.provider = connection.provider;
  }

  get currentState(): CollabState {
    return this.state;
  }

  /** Whether edits are passed on (the page is decided and its content settled). */
  get acceptsEdits(): boolean {
    return this.editsAllowed && !this.ended;
  }

  /** Whether edits are copied aside (the collaboration service is not connected). */
  get offlineCopyGateOpen(): boolean {
    return this.gateOpen;
  }

  /** Starts the collaboration once the editor bound to `doc` and `provider` exists. */
  start(editor: SessionEditor): void {
    if (this.editor || this.ended) return;
    this.editor = editor;
    const pageId = this.inputs.pageId;
    const onStatus = ({ status }: { status: string }) => {
      this.gateOpen = status !== "connected";
      this.unsent.live(pageId, !this.gateOpen);
      this.listener.connected(!this.gateOpen);
    };
    const onDisconnect = () => {
      this.gateOpen = true;
      this.unsent.live(pageId, false);
      this.listener.connected(false);
    };
    // Every change that did not come from the service or the local store is this device's own: it is
    // unsent until the service acknowledges it.
    const onDocUpdate = (_update: Uint8Array, origin: unknown) => {
      if (origin === this.provider || origin === this.persistence) return;
      clearTimeout(this.unsentTimer);
      this.unsentTimer = undefined;
      this.ownChanges = true;
      this.unsent.mark(pageId);
    };
    const onUnsynced = ({ number }: { number: number }) => {
      if (number !== 0 || !this.provider.isSynced) return;
      clearTimeout(this.unsentTimer);
      this.unsentTimer = setTimeout(() => this.settleUnsent(), this.deps.unsentClearDelayMs ?? UNSENT_CLEAR_DELAY_MS);
    };
    const onSynced = ({ state }: { state: boolean }) => {
      if (state) void this.onProviderSynced();
    };
    const onAwareness = () => {
      const awareness = this.provider.awareness;
      if (awareness)
        publishPositions(
          awarenessPositions(awareness.getStates() as Map<number, Record<string, unknown>>, this.doc.clientID),
        );
    };
    this.provider.on("status", onStatus);
    this.provider.on("disconnect", onDisconnect);
    this.provider.on("synced", onSynced);
    this.provider.on("awarenessChange", onAwareness);
    this.provider.on("unsyncedChanges", onUnsynced);
    this.doc.on("update", onDocUpdate);
    this.cleanups.push(() => {
      this.provider.off("status", onStatus);
      this.provider.off("disconnect", onDisconnect);
      this.provider.off("synced", onSynced);
      this.provider.off("awarenessChange", onAwareness);
      this.provider.off("unsyncedChanges", onUnsynced);
      this.doc.off("update", onDocUpdate);
    });
    this.fallbackTimer = setTimeout(() => void this.onFallback(), this.deps.fallbackMs ?? COLLAB_SYNC_FALLBACK_MS);
    void this.persistence.whenSynced.then(() => {
      if (this.ended) return;
      // Nothing else has reached the document yet: the service is connected only from here on.
      this.localContent = this.doc.store.clients.size > 0;
      if (this.provider.isSynced) void this.onProviderSynced();
      else void this.socket.connect();
    });
  }

  /** Connects again at once (the app found the server reachable again). */
  reconnect(): void {
    if (!this.ended && this.gateOpen && this.editor) void this.socket.connect();
  }

  /** New page record values for the same page (a reload): a newer content revision is applied. */
  update(inputs: CollabInputs): void {
    this.inputs = inputs;
    const { contentRev, collabAppliedRev } = inputs;
    if (
      this.provider.isSynced &&
      this.state === "ready" &&
      this.decided &&
      typeof contentRev === "number" &&
      typeof collabAppliedRev === "number" &&
      collabAppliedRev < contentRev &&
      this.lastAppliedRev < contentRev
    )
      void this.materialize();
  }

  /** An edit of the document (as JSON): while the link is down it is copied aside after a pause. */
  edited(content: () => PageContent): void {
    if (!this.acceptsEdits || !this.gateOpen) return;
    clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      if (this.ended) return;
      void this.deps.saveOfflineBody(this.inputs.pageId, content()).then(() => {
        if (!this.ended) this.listener.copiedAside?.();
      });
    }, this.deps.offlineSaveDelayMs ?? OFFLINE_COPY_SAVE_DELAY_MS);
  }

  /** Rewrites replayed uploads' local addresses in the document. */
  rewriteUploads(urls: Record<string, string>): void {
    if (!this.ended && this.decided) rewriteLocalFileUrls(this.doc, urls);
  }

  /** Tears the collaboration down: listeners, positions, provider, local store, document. What the
   *  service has not acknowledged stays marked unsent, for the background delivery. */
  destroy(): void {
    if (this.ended) return;
    if (this.unsentTimer !== undefined) this.settleUnsent();
    this.ended = true;
    clearTimeout(this.fallbackTimer);
    clearTimeout(this.saveTimer);
    clearTimeout(this.unsentTimer);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.unsent.live(this.inputs.pageId, false);
    this.unsent.session(this.inputs.pageId, false);
    publishPositions([]);
    this.provider.destroy();
    this.socket.destroy();
    void this.persistence.destroy().finally(() => this.doc.destroy());
  }

  /** Everything the store holds reached the service (acknowledged, nothing unsynced): the page is no
   *  longer an unsent change. */
  private settleUnsent(): void {
    this.unsentTimer = undefined;
    if (this.ended || this.provider.unsyncedChanges !== 0 || !this.provider.isSynced) return;
    this.unsent.clear(this.inputs.pageId);
    if (this.ownChanges) {
      this.ownChanges = false;
      this.deps.ownChangesAcknowledged?.(this.inputs.pageId);
    }
  }

  private setState(state: CollabState): void {
    if (this.ended) return;
    this.state = state;
    this.listener.state(state);
  }

  private allowEditsNextFrame(): void {
    const allow = () => {
      if (!this.ended) this.editsAllowed = true;
    };
    if (this.deps.nextFrame) this.deps.nextFrame(allow);
    else if (typeof requestAnimationFrame === "function") requestAnimationFrame(allow);
    else setTimeout(allow, 0);
  }

  private becomeReady(): void {
    this.setState("ready");
    const uploads = this.deps.replayedUploads?.();
    if (uploads) this.rewriteUploads(uploads);
  }

  private async onProviderSynced(): Promise<void> {
    if (this.decided || this.ended || !this.editor) return;
    this.decided = true;
    clearTimeout(this.fallbackTimer);
    const decision = decideCollabReadiness({
      providerSynced: true,
      hasRemoteCollabDoc: this.inputs.hasRemoteCollabDoc,
      hasLocalCopy: true,
      contentRev: this.inputs.contentRev,
      appliedRev: this.inputs.collabAppliedRev,
    });
    if (decision === "materialize") {
      await this.materialize();
      if (this.ended) return;
      this.allowEditsNextFrame();
    } else if (decision === "seed-if-empty") {
      this.seed();
    } else {
      this.allowEditsNextFrame();
    }
    this.becomeReady();
    await this.reconcileOfflineCopy();
  }

  private async onFallback(): Promise<void> {
    if (this.decided || this.ended) return;
    const stored = await this.deps.hasLocalCollabCopy(this.inputs.pageId);
    await this.persistence.whenSynced;
    if (this.decided || this.ended) return;
    // The local store keeps the (possibly empty) state of every document bound to it, so a store opened
    // for the first time already holds an update: only a store that gave the document content is a copy.
    // Otherwise a page with a remote document opened offline for the first time would be filled from its
    // record and hold that content twice once it syncs.
    const decision = decideCollabReadiness({
      providerSynced: false,
      hasRemoteCollabDoc: this.inputs.hasRemoteCollabDoc,
      hasLocalCopy: stored && this.localContent,
    });
    if (decision === "degraded") {
      if (!this.gateOpen && !this.waitedForSlowSync) {
        this.waitedForSlowSync = true;
        this.fallbackTimer = setTimeout(() => void this.onFallback(), this.deps.slowSyncMs ?? COLLAB_SLOW_SYNC_MS);
        return;
      }
      this.setState("degraded");
      return;
    }
    this.decided = true;
    this.seed();
    this.becomeReady();
  }

  /** Fills an empty document from the page record's body; a filled one is never overwritten. */
  private seed(): void {
    const editor = this.editor;
    const initial = this.inputs.initialContent;
    if (
      editor &&
      isEmptyDoc(editor.getJSON()) &&
      initial &&
      typeof initial === "object" &&
      Object.keys(initial).length > 0
    )
      editor.replaceContent(initial);
    this.allowEditsNextFrame();
  }

  /** Applies the server's prepared content revision through a claim (one claim at a time). */
  private async materialize(): Promise<void> {
    if (this.claiming) return;
    this.claiming = true;
    const pageId = this.inputs.pageId;
    try {
      const claim = await this.deps.claimPageContentRevision(pageId);
      if (this.ended || !claim || !(claim.content_rev > this.lastAppliedRev)) return;
      this.editor?.replaceContent(claim.content);
      this.lastAppliedRev = claim.content_rev;
      await this.deps.completePageContentClaim(pageId, claim.claim_id, claim.content_rev);
    } catch (error) {
      console.warn("[editor] could not materialize page content revision", error);
    } finally {
      this.claiming = false;
    }
  }

  /** After a sync: an offline copy equal to the merged document is dropped; a differing one goes to the
   *  page editor's merge handler first, and stays when that fails. */
  private async reconcileOfflineCopy(): Promise<void> {
    const pageId = this.inputs.pageId;
    const copy = await this.deps.readOfflineBody(pageId);
    if (!copy || this.ended || !this.editor) return;
    const merged = this.editor.getJSON();
    if (blocksDiffer(copy.content, merged)) {
      // Files added offline have been uploaded meanwhile: the copy kept as a version (and restorable)
      // shows them at their server addresses, never at this device's local ones.
      const offlineContent = rewriteLocalFileUrlsInContent(copy.content, this.deps.replayedUploads?.() ?? {});
      try {
        await this.deps.onOfflineMerge({ pageId, offlineContent, mergedContent: merged, savedAt: copy.savedAt });
      } catch {
        console.warn("[editor] offline copy was not preserved, keeping the record");
        return;
      }
    }
    await this.deps.clearOfflineBody(pageId);
  }
}
