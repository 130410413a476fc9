// The desktop build's API client: the server first, the native side second. It is composed of the
// server's transport and operations (lib/api) and the desktop's own modules: cached reads
// (cachedReads.ts), writes that work offline (offlineWrites.ts), replay passes (replayRunner.ts) and
// what the device keeps across sign-ins (deviceSession.ts). The operations with a cached or offline
// form take the place of the server's own under the same names.
import { API_BASE_URL } from "../../config";
import { Transport, serverOperations, type ApiClientOptions, type ServerOperations } from "../api/client";
import type { FileRecord } from "../api/types";
import { loadTexts } from "../../i18n";
import { linkQuality } from "../linkQuality";
import { cachedRead, createCachedReads, type CachedReads } from "./cachedReads";
import { onConnectivityChange, isOnline, startConnectivityMonitor } from "./connectivity";
import { createDeviceSession } from "./deviceSession";
import {
  PREFETCH_FILE_MAX_BYTES,
  cacheUploadedFile,
  downloadFile,
  replayUpload,
  saveFileToDevice,
  type DownloadedFile,
} from "./files";
import { cacheInBackground, cachePagesInBackground, getCachedUserId, invokeLocal, invokeNamed } from "./localCache";
import { createLocalOverlay, type LocalOverlay } from "./localChanges";
import { cleanupStaleCollabStores, cleanupStaleOfflineBodies, loadUnsentPages } from "./localStores";
import { refreshCachedFileMap, setCachedFileMapSource } from "./offlineFileUrls";
import { createOfflineWrites, offlineCapableWrite, type OfflineWrites } from "./offlineWrites";
import { createPrefetchScheduler, type PrefetchPassResult, type PrefetchScheduler } from "./prefetch";
import { createReplayRunner } from "./replayRunner";
import type { ReplayDeps } from "./syncReplay";
import { saveFileAs } from "../../native/dialog";
import { commands } from "../../native/commands";

export { newId } from "./localCache";
export { isGatewayError, type CachedRead } from "./cachedReads";
export type { OfflineCapableWrite } from "./offlineWrites";
export { PAGE_RECORD_REFRESH_DELAY_MS } from "./replayRunner";

type Runner = ReturnType<typeof createReplayRunner>;
type Session = ReturnType<typeof createDeviceSession>["session"];
/** The desktop's forms of operations the server also has, and its own operations. */
type DesktopOperations = CachedReads["reads"] & OfflineWrites & Runner["operations"] & Session;

class ComposedDesktopClient extends Transport {
  readonly prefetch: PrefetchScheduler;
  /** The replay of queued uploads (the file flow's): reads the pending file, uploads it and cleans up. */
  replayUpload: ReplayDeps["replayUpload"] = (deps, payload) => replayUpload(deps, payload);
  /** The user's unsent values over online answers (see localChanges.ts). */
  readonly local: LocalOverlay = createLocalOverlay((command, args) => invokeNamed(command, args ?? {}));
  private readonly replayState: Runner["state"];
  private readonly server: ServerOperations;

  constructor(options: ApiClientOptions = {}) {
    super(options);
    startConnectivityMonitor(options.baseUrl ?? API_BASE_URL);
    // The sign-in hook is the device session's, made below; it runs only once a sign-in answers.
    let afterSignIn: ReturnType<typeof createDeviceSession>["afterSignIn"] = async () => {};
    this.server = serverOperations(this, { afterSignIn: (answer) => afterSignIn(answer) });
    this.prefetch = createPrefetchScheduler({
      request: (path, init) => this.request(path, init ?? {}),
      invoke: (command, args) => invokeNamed(command, args as Record<string, unknown>),
      isOnline,
      isReplayInProgress: () => this.replayState.inProgress,
      linkQuality,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      now: () => Date.now(),
      fetchFile: (url, signal) => this.downloadFile(url, signal, PREFETCH_FILE_MAX_BYTES),
      onPassEnd: (result, elapsedMs) => announcePrefetchPass(result, elapsedMs),
    });
    const reads = createCachedReads({ server: this.server, local: this.local, prefetch: this.prefetch });
    const sendUpload = (workspaceId: string, file: File | Blob) => this.sendUpload(workspaceId, file);
    const writes = createOfflineWrites({
      server: this.server,
      reads: reads.reads,
      sendUpload,
      cacheUploadedFile: (file, record) => this.cacheUploadedFile(file, record),
    });
    const runner = createReplayRunner({
      transport: this,
      server: this.server,
      reads,
      prefetch: this.prefetch,
      replayUpload: () => this.replayUpload,
      sendUpload,
    });
    this.replayState = runner.state;
    const device = createDeviceSession({
      transport: this,
      serverLogout: this.server.logout,
      runReplay: () => runner.operations.runReplay(),
    });
    afterSignIn = device.afterSignIn;
    Object.assign(this, this.server, reads.reads, writes, runner.operations, device.session);

    runner.listenForRequests();
    void loadUnsentPages();
    void cleanupStaleCollabStores();
    void cleanupStaleOfflineBodies();
    setCachedFileMapSource(() => invokeLocal(commands.listCachedFileUrls));
    void refreshCachedFileMap();
    onConnectivityChange(() => void refreshCachedFileMap());
    onConnectivityChange((online) => {
      if (online) this.prefetch.notifyOnline();
      else this.prefetch.notifyOffline();
    });
  }

  /** True while a replay pass runs. */
  get _replayInProgress(): boolean {
    return this.replayState.inProgress;
  }

  set _replayInProgress(value: boolean) {
    this.replayState.inProgress = value;
  }

  // ---- files ----

  /** Downloads a file for the local cache; the access token goes only to the API's own origin. */
  downloadFile(
    url: string,
    signal: AbortSignal,
    maxBytes?: number,
    onProgress?: (received: number, total: number | null) => void,
  ): Promise<DownloadedFile> {
    return downloadFile(url, signal, {
      apiBaseUrl: this.baseUrl,
      getToken: () => this.getToken(),
      maxBytes,
      onProgress,
    });
  }

  /**
   * Saves a server file where the user picks (the Files page's downloads): fetched with the user's token,
   * then written by the native save dialog. Answers the path, or null when the user cancelled.
   */
  saveFileToDevice(
    url: string,
    filename: string,
    options: { signal?: AbortSignal; onProgress?: (received: number, total: number | null) => void } = {},
  ): Promise<string | null> {
    return saveFileToDevice(
      url,
      filename,
      {
        fetchFile: (fileUrl, signal, onProgress) => this.downloadFile(fileUrl, signal, undefined, onProgress),
        save: (name, data) => saveFileAs(name, data),
      },
      options,
    );
  }

  /** Caches a file just uploaded online, with the bytes as the user picked them. */
  cacheUploadedFile(file: Blob, record: FileRecord): Promise<void> {
    return cacheUploadedFile((command, args) => invokeNamed(command, args), file, record);
  }

  /**
   * An upload to the server. A picture's compression shows an overlay with a files text, and an upload
   * may start on any screen (a replayed one too), so those texts are loaded first.
   */
  private async sendUpload(workspaceId: string, file: File | Blob): Promise<FileRecord> {
    await loadTexts(["files"]).catch(() => undefined);
    return this.server.uploadFile(workspaceId, file);
  }

  // ---- the native cache ----

  invokeLocal = invokeLocal;
  cacheInBackground = cacheInBackground;
  cachePagesInBackground = cachePagesInBackground;
  getCachedUserId = getCachedUserId;
  cachedRead = cachedRead;
  offlineCapableWrite = offlineCapableWrite;
}

/** The desktop client: the server's operations, those with a cached or offline form in that form. */
export type DesktopApiClient = ComposedDesktopClient &
  DesktopOperations &
  Omit<ServerOperations, keyof DesktopOperations>;

/** Creates the desktop client: `new DesktopApiClient({ baseUrl })`. */
export const DesktopApiClient = ComposedDesktopClient as unknown as new (
  options?: ApiClientOptions,
) => DesktopApiClient;

/** Window event announcing the end of a prefetch pass ({result, elapsedMs}); nothing in the app needs it. */
export const PREFETCH_PASS_EVENT = "tamri-prefetch-pass";

function announcePrefetchPass(result: PrefetchPassResult, elapsedMs: number): void {
  if (typeof window !== "undefined")
    window.dispatchEvent(new CustomEvent(PREFETCH_PASS_EVENT, { detail: { result, elapsedMs } }));
}
