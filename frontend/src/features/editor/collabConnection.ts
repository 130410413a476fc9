// The connection of one page document to the collaboration service: a Hocuspocus provider on a socket of
// its own. Two things differ from the library's defaults, both so that what leaves the device is the
// document as it should be seen:
// - Nothing is kept for later while the socket is closed. The library would queue every update made
//   offline and send the queue as soon as the next connection answers; the handshake of that connection
//   carries the whole document state anyway, so the queue only repeated it, and it would send images added
//   offline with their device-only addresses before the document could be put right.
// - Before the handshake (the provider asks for its token first), `beforeSync` runs: the session uploads
//   the files added offline that the document shows and puts their server addresses in, so collaborators
//   never receive an address that only this device can load.
import { HocuspocusProvider, HocuspocusProviderWebsocket } from "@hocuspocus/provider";
import type * as Y from "yjs";

const OPEN = 1; // WebSocket.OPEN

/** A provider socket that drops what it cannot send now instead of queueing it for the next connection. */
export class DirectProviderSocket extends HocuspocusProviderWebsocket {
  override send(message: unknown): void {
    if (this.webSocket?.readyState === OPEN) super.send(message);
    // Closed: dropped. The provider starts each connection with a full handshake of the document.
  }
}

export interface CollabConnectionOptions {
  url: string;
  pageId: string;
  doc: Y.Doc;
  /** The access token; null or empty when there is none. */
  token(): Promise<string | null>;
  /** Runs on every connection before the document is exchanged; a failure is logged and the sync goes on. */
  beforeSync?(doc: Y.Doc): Promise<void>;
  WebSocketPolyfill?: unknown;
}

export interface CollabConnection {
  socket: DirectProviderSocket;
  provider: HocuspocusProvider;
  destroy(): void;
}

/** A provider bound to `doc`, attached but not connected: call `socket.connect()` when the document is
 *  loaded. Reconnects by itself (within seconds once the service answers again). */
export function createCollabConnection(options: CollabConnectionOptions): CollabConnection {
  const socket = new DirectProviderSocket({
    url: options.url,
    autoConnect: false,
    ...(options.WebSocketPolyfill ? { WebSocketPolyfill: options.WebSocketPolyfill } : {}),
    // The delay may not be below the minimum, or no attempt is ever made.
    delay: 1_000,
    minDelay: 500,
    maxDelay: 8_000,
  });
  const provider = new HocuspocusProvider({
    websocketProvider: socket,
    name: options.pageId,
    document: options.doc,
    token: async () => {
      if (options.beforeSync) {
        try {
          await options.beforeSync(options.doc);
        } catch (error) {
          console.warn("[editor] could not prepare the page document before its sync", error);
        }
      }
      return (await options.token()) ?? "";
    },
  });
  provider.attach();
  return {
    socket,
    provider,
    destroy: () => {
      provider.destroy();
      socket.destroy();
    },
  };
}
