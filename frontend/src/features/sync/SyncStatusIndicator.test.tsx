// The status dot and panel against the local workspace server and the native bridge stand-in: the
// panel's actions reach the queue commands, a retry's replay reaches the server, and keeping the
// server's version leaves the server's copy in the local cache.
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { startServer, type TestServer } from "../../test/server";
import { called, installStandIn, type QueueingStandIn } from "../../test/bridge";

const server: TestServer = await startServer();
vi.stubEnv("VITE_API_BASE_URL", server.url);
const standin = installStandIn() as QueueingStandIn;
await import("../../i18n").then((m) => m.initI18n());
const { apiClient } = await import("../../apiClient");
const { queryClient } = await import("../../queryClient");
const connectivity = await import("../../lib/desktop/connectivity");
const { useSyncStatusEvents, useSyncStatusStore } = await import("../../stores/syncStatusStore");
const { SyncStatusDot, SyncStatusPanel, invokeSyncCommand } = await import("./SyncStatusIndicator");
const { commands } = await import("../../native/commands");

function Sidebar({ onClick }: { onClick?: () => void }) {
  useSyncStatusEvents(true);
  return (
    <div onClick={onClick}>
      <SyncStatusDot />
      <SyncStatusPanel />
    </div>
  );
}

type PageCopy = { title: string; dirty?: boolean };
/** The page as the stand-in's local cache holds it. */
function readCache(id: string): PageCopy | undefined {
  const db = JSON.parse(localStorage.getItem("__standin_db") || "{}") as { pages?: Record<string, PageCopy> };
  return db.pages?.[id];
}
const serverPage = async (id: string) =>
  (await (
    await fetch(`${server.url}/api/v1/pages/${id}`, { headers: { Authorization: `Bearer ${apiClient.getToken()}` } })
  ).json()) as {
    title: string;
    updated_at: string;
  };
const changeOnServer = (id: string, fields: Record<string, unknown>) =>
  fetch(`${server.url}/__control/pages/${id}`, { method: "POST", body: JSON.stringify(fields) });

const statusListens = () => called(standin, "plugin:event|listen").filter((c) => c.args.event === "sync-status").length;

/** Renders the sidebar's dot and panel and waits until they listen to the native status events. */
async function renderSidebar() {
  const before = statusListens();
  render(<Sidebar />);
  await waitFor(() => expect(statusListens()).toBeGreaterThan(before));
}

/** Edits a page offline, lets another user change it on the server, and replays: a conflict. */
async function conflictOn(pageId: string, mine: string, theirs: string) {
  await apiClient.getPage(pageId);
  await waitFor(() => expect(readCache(pageId)?.title).toBeTruthy());
  connectivity.setOnline(false);
  await apiClient.updatePage(pageId, { title: mine });
  await changeOnServer(pageId, { title: theirs });
  connectivity.setOnline(true);
  await apiClient.runReplay();
}

afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  standin.reset();
  standin.reports = [];
  standin.calls.length = 0;
  connectivity.setOnline(true);
  act(() =>
    useSyncStatusStore.setState({
      status: "synced",
      pending: 0,
      failed: 0,
      conflicts: 0,
      panelOpen: false,
      pillVisible: false,
    }),
  );
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  // A fresh server forgets the session: sign in again.
  await apiClient.login("ada@example.com", "password123");
});
afterEach(cleanup);

describe("the status dot", () => {
  it.each([
    [{ status: "synced", pending: 0 }, "All synced"],
    [{ status: "syncing", pending: 4 }, "4 changes syncing..."],
    [{ status: "offline", pending: 2 }, "Offline (2 pending)"],
    [{ status: "offline", pending: 0 }, "Offline"],
    [{ status: "error", pending: 0 }, "Sync error"],
  ] as const)("is a button labelled with the status text (%o)", (state, text) => {
    act(() => useSyncStatusStore.setState(state));
    render(<SyncStatusDot />);
    const dot = screen.getByTestId("sync-status-dot");
    expect(dot.tagName).toBe("BUTTON");
    expect(dot.getAttribute("aria-label")).toBe(text);
    expect(dot.getAttribute("title")).toBe(text);
  });

  it("opens and closes the panel without passing the click on; Escape closes it", () => {
    const behind = vi.fn();
    render(<Sidebar onClick={behind} />);
    expect(screen.queryByTestId("sync-status-panel")).toBeNull();
    fireEvent.click(screen.getByTestId("sync-status-dot"));
    expect(useSyncStatusStore.getState().panelOpen).toBe(true);
    expect(behind).not.toHaveBeenCalled();
    // Nothing to show while online and synced: the pill alone.
    const panel = screen.getByTestId("sync-status-panel");
    expect(within(panel).getByRole("button", { name: "All synced" })).toBeTruthy();
    expect(within(panel).queryByRole("region")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(useSyncStatusStore.getState().panelOpen).toBe(false);
  });
});

describe("the panel", () => {
  it("tells what waits while offline", () => {
    render(<Sidebar />);
    act(() => {
      connectivity.setOnline(false);
      useSyncStatusStore.setState({ pending: 3, panelOpen: true });
    });
    const card = screen.getByRole("region", { name: "Offline (3 pending)" });
    expect(within(card).getByText("3 changes waiting to sync")).toBeTruthy();
    expect(within(card).getByText("Changes will sync when you reconnect.")).toBeTruthy();
  });

  it("lists the changes that need attention with their labels, badges, errors and actions", async () => {
    standin.enqueue("createDatabase", "database", "d-1", { workspace_id: "ws-1" });
    standin.enqueue("updatePage", "page", "p-1", { title: "x" });
    await invokeSyncCommand(commands.markSyncEntryFailed, {
      entry_id: 1,
      error: "HTTP 400: bad title",
      kind: "permanent",
    });
    await invokeSyncCommand(commands.markSyncEntryFailed, {
      entry_id: 2,
      error: "HTTP 409: changed",
      kind: "conflict",
    });
    render(<Sidebar />);
    act(() => useSyncStatusStore.setState({ status: "error", failed: 1, conflicts: 1, panelOpen: true }));
    expect(await screen.findByText("2 changes need attention")).toBeTruthy();
    const [failed, conflicted] = await screen.findAllByTestId("sync-entry");
    expect(within(failed).getByText("createDatabase")).toBeTruthy();
    expect(within(failed).getByText("Failed changes")).toBeTruthy();
    expect(within(failed).getByText("HTTP 400: bad title")).toBeTruthy();
    expect(within(failed).getByRole("button", { name: "Discard" }).getAttribute("title")).toBe(
      "Discarding removes the unsynced item from this device.",
    );
    expect(within(failed).getByRole("button", { name: "Retry" })).toBeTruthy();
    expect(within(conflicted).getByText("Edit page")).toBeTruthy();
    expect(within(conflicted).getByText("Conflicted changes")).toBeTruthy();
    expect(within(conflicted).getByRole("button", { name: "Overwrite server" })).toBeTruthy();
    expect(within(conflicted).getByRole("button", { name: "Keep server version" })).toBeTruthy();
  });

  it("Retry puts a failed change back and a replay delivers it", async () => {
    await renderSidebar();
    await apiClient.getPage("p-2");
    connectivity.setOnline(false);
    await apiClient.updatePage("p-2", { title: "Renamed" });
    connectivity.setOnline(true);
    server.addRule({
      method: "PATCH",
      path: "/api/v1/pages/p-2",
      status: 400,
      body: { error: "Title refused" },
      times: 1,
    });
    await apiClient.runReplay();
    await waitFor(() => expect(useSyncStatusStore.getState().failed).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    const refetch = vi.spyOn(queryClient, "invalidateQueries");
    fireEvent.click(await screen.findByRole("button", { name: "Retry" }));
    await waitFor(() => expect(standin.queue()).toHaveLength(0));
    expect((await serverPage("p-2")).title).toBe("Renamed");
    // The screens read again what the server now holds.
    await waitFor(() => expect(refetch).toHaveBeenCalled());
    await waitFor(() => expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", failed: 0 }));
  });

  it("Overwrite server sends the change without its base version; the server ends with the local value", async () => {
    await renderSidebar();
    await conflictOn("p-1", "Mine", "Theirs");
    await waitFor(() => expect(useSyncStatusStore.getState().conflicts).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    fireEvent.click(await screen.findByRole("button", { name: "Overwrite server" }));
    await waitFor(() => expect(standin.queue()).toHaveLength(0));
    const patches = server.log.filter((r) => r.method === "PATCH" && r.path === "/api/v1/pages/p-1");
    expect(patches.map((r) => "base_updated_at" in (r.body as object))).toEqual([true, false]);
    expect((await serverPage("p-1")).title).toBe("Mine");
    await waitFor(() => expect(readCache("p-1")?.dirty).toBe(false));
  });

  it("Keep server version sends nothing and leaves the server's copy in the cache, online and offline", async () => {
    await renderSidebar();
    await conflictOn("p-1", "Mine", "Theirs");
    await waitFor(() => expect(useSyncStatusStore.getState().conflicts).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    const requests = server.log.length;
    fireEvent.click(await screen.findByRole("button", { name: "Keep server version" }));
    await waitFor(() => expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", conflicts: 0 }));
    expect(standin.queue()).toHaveLength(0);
    // Nothing is written to the server: the page is only read again.
    expect(server.log.slice(requests).filter((r) => r.method !== "GET")).toEqual([]);
    expect(server.log.slice(requests).some((r) => r.path === "/api/v1/pages/p-1")).toBe(true);
    expect(called(standin, "report_replay_outcome").at(-1)?.args).toEqual({
      outcome: { synced: 0, failed: 0, conflicts: 0 },
    });
    expect(readCache("p-1")).toMatchObject({ title: "Theirs", dirty: false });
    connectivity.setOnline(false);
    expect((await apiClient.getPage("p-1")).title).toBe("Theirs");
  });

  it("Keep server version chosen offline shows the server's version read when the conflict was found", async () => {
    await renderSidebar();
    await conflictOn("p-1", "Mine", "Theirs");
    await waitFor(() => expect(useSyncStatusStore.getState().conflicts).toBe(1));
    // The conflict's re-read has brought the server's version (the cache keeps the local one meanwhile).
    const { serverCopyOf } = await import("../../lib/desktop/conflictCopies");
    await waitFor(() => expect(serverCopyOf("page", "p-1")).not.toBeNull());
    expect(readCache("p-1")).toMatchObject({ title: "Mine", dirty: true });
    act(() => connectivity.setOnline(false));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    const requests = server.log.length;
    fireEvent.click(await screen.findByRole("button", { name: "Keep server version" }));
    await waitFor(() => expect(readCache("p-1")).toMatchObject({ title: "Theirs", dirty: false }));
    expect(standin.queue()).toHaveLength(0);
    expect(server.log.length).toBe(requests);
    expect((await apiClient.getPage("p-1")).title).toBe("Theirs");
  });

  it("Keep server version leaves the local copy alone while other changes of the page wait", async () => {
    await renderSidebar();
    await conflictOn("p-1", "Mine", "Theirs");
    standin.enqueue("updatePage", "page", "p-1", { icon: "⭐" });
    await waitFor(() => expect(useSyncStatusStore.getState().conflicts).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    fireEvent.click(await screen.findByRole("button", { name: "Keep server version" }));
    await waitFor(() => expect(called(standin, "report_replay_outcome").length).toBeGreaterThan(1));
    expect(standin.queue().map((e) => e.operation)).toEqual(["updatePage"]);
    expect(readCache("p-1")).toMatchObject({ title: "Mine", dirty: true });
  });

  it("a discard while a replay pass runs leaves the recount to the pass's own report", async () => {
    await renderSidebar();
    await conflictOn("p-1", "Mine", "Theirs");
    await waitFor(() => expect(useSyncStatusStore.getState().conflicts).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    const reports = called(standin, "report_replay_outcome").length;
    apiClient._replayInProgress = true;
    try {
      fireEvent.click(await screen.findByRole("button", { name: "Keep server version" }));
      await waitFor(() => expect(standin.queue()).toHaveLength(0));
      await waitFor(() => expect(readCache("p-1")).toMatchObject({ title: "Theirs", dirty: false }));
      expect(called(standin, "report_replay_outcome")).toHaveLength(reports);
    } finally {
      apiClient._replayInProgress = false;
    }
  });

  it("Discard of a dead-lettered creation removes the local page and the entry, even when the listing fails", async () => {
    await renderSidebar();
    connectivity.setOnline(false);
    const page = await apiClient.createPage("ws-1", { title: "Refused" });
    connectivity.setOnline(true);
    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/pages",
      status: 400,
      body: { error: "Invalid page" },
    });
    await apiClient.runReplay();
    expect(standin.queue()[0]).toMatchObject({ status: "failed", last_error: "HTTP 400: Invalid page" });
    await waitFor(() => expect(useSyncStatusStore.getState().failed).toBe(1));
    act(() => useSyncStatusStore.getState().setPanelOpen(true));
    const discard = await screen.findByRole("button", { name: "Discard" });
    standin.overrides.get_failed_sync_entries = () => Promise.reject("database is locked");
    fireEvent.click(discard);
    await waitFor(() => expect(useSyncStatusStore.getState()).toMatchObject({ status: "synced", failed: 0 }));
    expect(standin.queue()).toHaveLength(0);
    expect(readCache(page.id)).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith(
      "[SyncStatusIndicator] get_failed_sync_entries failed:",
      expect.any(Error),
    );
    delete standin.overrides.get_failed_sync_entries;
  });
});
