// Starts the local workspace server in the test process for one test file.
// @ts-expect-error plain JavaScript module without type declarations
import { createWorkspaceServer } from "../../devserver/server.mjs";

export interface TestServer {
  url: string;
  log: Array<{ method: string; path: string; query: string; authorization: string | null; body: unknown; at: number }>;
  addRule(rule: Record<string, unknown>): void;
  setConfig(patch: Record<string, unknown>): void;
  reset(): void;
  /** Forgets every session (tokens answer 401), as a restarted service does; the data stays. */
  forgetSessions(): void;
  close(): Promise<void>;
  /** Listens again (after `close`) on another address; the data stays. Resolves to the new base URL. */
  listen(port?: number): Promise<string>;
  /** The live data of the server (tests may plant records in it). */
  readonly data: ServerData;
}

export interface ServerPage {
  id: string;
  workspace_id: string;
  title: string;
  content: Record<string, unknown> | null;
  has_collab_doc: boolean;
  content_rev: number;
  collab_applied_rev: number;
  updated_at: string;
  [key: string]: unknown;
}

export interface ServerVersion {
  id: string;
  page_id: string;
  label: string | null;
  author_id: string;
  author_name: string | null;
  created_at: string;
  content: Record<string, unknown>;
}

/** A stored file: every member the service answers, and its bytes (never sent but at its URL). */
export interface ServerFile {
  id: string;
  workspace_id: string;
  filename: string;
  content_type: string;
  size_bytes: number;
  url: string;
  created_by: string;
  created_at: string;
  bytes: Buffer;
}

export interface ServerData {
  pages: ServerPage[];
  files: ServerFile[];
  users: Array<{ id: string; email: string; name: string; [key: string]: unknown }>;
  members: Array<{ workspace_id: string; user_id: string; role: string }>;
  versions: ServerVersion[];
  collabDocs: Record<string, Uint8Array>;
  [key: string]: unknown;
}

export async function startServer(): Promise<TestServer> {
  const instance = createWorkspaceServer();
  const url: string = await instance.listen(0);
  return {
    url,
    log: instance.log,
    addRule: instance.addRule,
    setConfig: instance.setConfig,
    reset: instance.reset,
    forgetSessions: instance.forgetSessions,
    close: instance.close,
    listen: (port = 0) => instance.listen(port),
    get data() {
      return instance.data as ServerData;
    },
  };
}
