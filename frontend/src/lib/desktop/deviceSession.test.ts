// What the device keeps: unsent changes counted, local data cleared, sign-out, and a sign-in after
// the server ended the session (the same user keeps the device's data, another user does not).
import { beforeEach, describe, expect, it, vi } from "vitest";
import { called, settle, type QueueingStandIn, type StandIn } from "../../test/bridge";
import * as connectivity from "./connectivity";
import {
  hasLocalCollabState,
  hasUnsentUpdates,
  loadUnsentPages,
  markPageUnsent,
  openLocalDoc,
  readOfflineBody,
  saveOfflineBody,
  setUnsentOwner,
  stampLocalCollabAccess,
} from "./localStores";
import { setUpDesktopClient } from "../../test/desktopClient";
import type { TestServer } from "../../test/server";
import type { DesktopApiClient } from "./DesktopApiClient";

const setting = setUpDesktopClient();
let server: TestServer;
let standin: StandIn;
let client: DesktopApiClient;
beforeEach(() => {
  ({ server, standin, client } = setting);
});

function queueOf(statuses: string[]) {
  statuses.forEach((status, index) => {
    const entry = (standin as QueueingStandIn).enqueue("updatePage", "page", `p-${index}`, { title: "t" });
    entry.status = status;
  });
}

describe("this device's local data", () => {
  it("logout clears the local cache after the server's sign-out", async () => {
    await client.logout();
    await settle();
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect(client.getToken()).toBeNull();
  });
  it.each([
    [[], 0],
    [["pending", "pending"], 2],
    [["pending", "failed", "conflict"], 3],
    [["conflict"], 1],
  ])("counts unsent changes as pending plus failed and conflicted entries (%j)", async (statuses, count) => {
    queueOf(statuses);
    await expect(client.unsentChangeCount()).resolves.toBe(count);
  });

  it("counts the signed-in user's pages whose text the service has not received", async () => {
    queueOf(["pending", "conflict"]);
    await loadUnsentPages();
    setUnsentOwner("u-grace");
    markPageUnsent("p-7");
    setUnsentOwner("u-ada");
    markPageUnsent("p-1");
    markPageUnsent("p-2");
    await expect(client.unsentChangeCount()).resolves.toBe(4);
  });

  it("a confirmed sign-out drops the user's unsent page text from delivery, not another user's", async () => {
    await loadUnsentPages();
    setUnsentOwner("u-grace");
    markPageUnsent("p-7");
    setUnsentOwner("u-ada");
    markPageUnsent("p-1");
    // A session that merely ends keeps it.
    await client.logout();
    expect([hasUnsentUpdates("p-1"), hasUnsentUpdates("p-7")]).toEqual([true, true]);
    client.forgetUnsentPageText();
    expect([hasUnsentUpdates("p-1"), hasUnsentUpdates("p-7")]).toEqual([false, true]);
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
    expect(called(standin, "report_replay_outcome")[0].args).toEqual({
      outcome: { synced: 0, failed: 0, conflicts: 0 },
    });
    expect(statuses.at(-1)).toEqual({ status: "synced", pending: 0, failed: 0, conflicts: 0 });
    await expect(client.unsentChangeCount()).resolves.toBe(0);
  });
});

describe("signing in again after the server ended the session", () => {
  /** Ada's device with one change waiting, and the server having forgotten her session. */
  async function endedSession() {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await client.me();
    await client.getPage("p-1");
    await settle();
    connectivity.setOnline(false);
    await client.updatePage("p-1", { title: "Kept through the sign-in" });
    connectivity.setOnline(true);
    server.forgetSessions();
    await expect(client.me()).rejects.toMatchObject({ status: 401 });
    expect(client.hasRefreshToken()).toBe(false);
    standin.calls.length = 0;
  }

  it("as the same user keeps the cache and the queue and sends the waiting change at once", async () => {
    await endedSession();
    await client.login("ada@example.com", "password123");
    await vi.waitFor(() =>
      expect(server.data.pages.find((p) => p.id === "p-1")?.title).toBe("Kept through the sign-in"),
    );
    await vi.waitFor(() => expect((standin as QueueingStandIn).queue()).toEqual([]));
    await vi.waitFor(() => expect(client._replayInProgress).toBe(false));
    expect(called(standin, "clear_local_cache")).toHaveLength(0);
  });

  it("as another user empties the device before the sign-in answers; nothing of the first user is sent", async () => {
    await endedSession();
    const answer = await client.login("grace@example.com", "password123");
    expect(answer.user?.email).toBe("grace@example.com");
    expect(called(standin, "clear_local_cache")).toHaveLength(1);
    expect((standin as QueueingStandIn).queue()).toEqual([]);
    await settle(100);
    expect(server.data.pages.find((p) => p.id === "p-1")?.title).toBe("Getting started");
  });

  it("as another user drops the first user's unsent page text with its store and offline copy", async () => {
    await endedSession();
    setUnsentOwner("u-ada");
    await loadUnsentPages();
    const local = await openLocalDoc("p-2");
    local.doc.getText("t").insert(0, "Ada's unsent words");
    await local.close();
    stampLocalCollabAccess("p-2");
    await saveOfflineBody("p-2", { type: "doc", content: [] });
    markPageUnsent("p-2");
    vi.spyOn(console, "info").mockImplementation(() => {});
    await client.login("grace@example.com", "password123");
    expect(hasUnsentUpdates("p-2")).toBe(false);
    expect(hasLocalCollabState("p-2")).toBe(false);
    expect(await readOfflineBody("p-2")).toBeNull();
    await vi.waitFor(async () =>
      expect((await indexedDB.databases()).map((d) => d.name)).not.toContain("tamri-page-p-2"),
    );
  });

  it("a device that cannot be emptied refuses the other user's sign-in and keeps no token", async () => {
    await endedSession();
    vi.spyOn(console, "info").mockImplementation(() => {});
    standin.overrides.clear_local_cache = () => Promise.reject("database is locked");
    await expect(client.login("grace@example.com", "password123")).rejects.toThrow("database is locked");
    expect(client.getToken()).toBeNull();
    expect((standin as QueueingStandIn).queue()).toHaveLength(1);
  });
});
