// The connection of one page document to the collaboration service: a Hocuspocus provider on a socket of
// its own. On every connection, before the document is exchanged (the provider asks for its token first
// and starts the handshake only then), `beforeSync` runs: the session uploads the files added offline
// that the document shows and puts their server addresses in, so the service, and the collaborators it
// forwards changes to, never receive an address that only this device can load.
import { HocuspocusProvider, HocuspocusProviderWebsocket, MessageType, WebSocketStatus } from "@hocuspocus/provider";
import type * as Y from "yjs";

export interface CollabConnectionOptions {
  url: string;
  pageId: string;
  doc: Y.Doc;
  /** The access token; null or empty when there is none. */
  token(): Promise<string | null>;
  /** Runs on every connection before the document is exchanged; a failure is logged and the sync goes on.
   *  Changes it makes as `origin` (the provider) travel with the handshake instead of on their own. */
  beforeSync?(doc: Y.Doc, origin: unknown): Promise<void>;
  WebSocketPolyfill?: unknown;
}

export interface CollabConnection {
  socket: HocuspocusProviderWebsocket;
  provider: HocuspocusProvider;
  destroy(): void;
}

/** A provider bound to `doc`, attached but not connected: call `socket.connect()` when the document is
 *  loaded. Reconnects by itself (within seconds once the service answers again). */
export function createCollabConnection(options: CollabConnectionOptions): CollabConnection {
  const socket = new HocuspocusProviderWebsocket({
    url: options.url,
    autoConnect: false,
    ...(options.WebSocketPolyfill ? { WebSocketPolyfill: options.WebSocketPolyfill } : {}),
    // The delay may not be below the minimum, or no attempt is ever made.
    delay: 1_000,
    minDelay: 500,
    maxDelay: 8_000,
  });
  // A change made while the socket is not open would wait in the socket's queue and go out as soon as
  // the service first answers a new connection, carrying the document as it was then (addresses of
  // files only this device has included), possibly before the handshake below has put the server's in.
  // The handshake sends the service everything it lacks anyway: document messages are not queued.
  const queue = socket as unknown as {
    addToQueue(message: unknown): void;
    parseQueuedMessage(message: Uint8Array): { messageType: number } | null;
  };
  const enqueue = queue.addToQueue.bind(socket);
  queue.addToQueue = (message) => {
    if (message instanceof Uint8Array && queue.parseQueuedMessage(message)?.messageType === MessageType.Sync) return;
    enqueue(message);
  };
  // Each opened socket asks for the token once. `beforeSync` may take a while (uploads waiting for the
  // server): when the socket that asked has closed meanwhile, or a newer one has asked since, its
  // handshake is left unfinished (its token would otherwise reach the next socket as a second sign-in).
  let attempts = 0;
  const abandoned: Array<() => void> = [];
  const provider = new HocuspocusProvider({
    websocketProvider: socket,
    name: options.pageId,
    document: options.doc,
    token: async () => {
      const attempt = ++attempts;
      if (options.beforeSync) {
        try {
          await options.beforeSync(options.doc, provider);
        } catch (error) {
          console.warn("[editor] could not prepare the page document before its sync", error);
        }
      }
      const token = (await options.token()) ?? "";
      if (attempt !== attempts || socket.status !== WebSocketStatus.Connected) {
        console.debug(
          `[editor] page ${options.pageId}: the connection closed while it was prepared; the next one signs in`,
        );
        await new Promise<void>((resolve) => abandoned.push(resolve));
      }
      return token;
    },
  });
  provider.attach();
  return {
    socket,
    provider,
    destroy: () => {
      provider.destroy();
      socket.destroy();
      // The provider is gone: an abandoned handshake ends without sending anything.
      for (const release of abandoned.splice(0)) release();
    },
  };
}
