// Starts the local workspace server in the test process for one test file.
// @ts-expect-error plain JavaScript module without type declarations
import { createWorkspaceServer } from "../../devserver/server.mjs";

export interface TestServer {
  url: string;
  log: Array<{ method: string; path: string; query: string; authorization: string | null; body: unknown; at: number }>;
  addRule(rule: Record<string, unknown>): void;
  setConfig(patch: Record<string, unknown>): void;
  reset(): void;
  close(): Promise<void>;
  /** The server's live data (users, workspaces, pages, files, ...), for seeding and inspecting. */
  readonly data: Record<string, unknown>;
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
    close: instance.close,
    get data() {
      return instance.data;
    },
  };
}
