import type { HocuspocusProvider } from "@hocuspocus/provider";
import type * as Y from "yjs";
import type WebSocket from "ws";

export interface TestClient {
  doc: Y.Doc;
  provider: HocuspocusProvider;
  /** Resolves once the provider has synced with the service. */
  synced: Promise<void>;
  /** Resolves with the reason when the service refuses the token. */
  refused: Promise<string>;
  destroy(): void;
}

export function signInToken(baseUrl: string, email: string, password?: string): Promise<string>;
export function collabUrl(baseUrl: string): string;
/** The `ws` WebSocket, quiet when closed while it still connects (as a browser's is). */
export class BrowserLikeWebSocket extends WebSocket {}
export function connectClient(baseUrl: string, pageId: string, token: string): TestClient;
export function appendParagraph(doc: Y.Doc, text: string): void;
export function paragraphs(doc: Y.Doc): string[];
export function until(predicate: () => boolean | Promise<boolean>, stepMs?: number): Promise<void>;
