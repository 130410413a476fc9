import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";

let server: TestServer;
let standin: QueueingStandIn;
let client: DesktopApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.reset();
  localStorage.clear();
  connectivity.resetConnectivityForTests();
  standin = installStandIn() as QueueingStandIn;
  client = new DesktopApiClient({ baseUrl: server.url });
});

function queueOf(statuses: string[]) {
  statuses.forEach((status, index) => {
    const entry = standin.enqueue("updatePage", "page", `p-${index}`, { title: "t" });
    entry.status = status;
  });
}

describe("this device's local data", () => {
  it.each([
    [[], 0],
    [["pending", "pending"], 2],
    [["pending", "failed", "conflict"], 3],
    [["conflict"], 1],
  ])("counts unsent changes as pending plus failed and conflicted entries (%j)", async (statuses, count) => {
    queueOf(statuses);
    await expect(client.unsentChangeCount()).resolves.toBe(count);
  });

  it("a failing count rejects, so the caller can warn without a number", async () => {
    standin.overrides.get_sync_queue_count = () => Promise.reject("database is locked");
    await expect(client.unsentChangeCount()).rejects.toThrow("database is locked");
  });

  it("clearing empties the local cache and has the native side count the queue again", async () => {
    queueOf(["pending", "failed"]);
    const statuses: unknown[] = [];
    const { listen } = await import("../../native/event");
    await listen("sync-status", (event) => statuses.push(event.payload));
    await client.clearLocalData();
    await settle();
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect(called(standin, "report_replay_outcome")[0].args).toEqual({ outcome: { synced: 0, failed: 0, conflicts: 0 } });
    expect(statuses.at(-1)).toEqual({ status: "synced", pending: 0, failed: 0, conflicts: 0 });
    await expect(client.unsentChangeCount()).resolves.toBe(0);
  });
});
