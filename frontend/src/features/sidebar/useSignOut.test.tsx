// Signing out with unsent changes: the warning counts the queue's changes and the page text only this
// device holds; cancelling keeps everything; once nothing is unsent it asks nothing. Against the local
// workspace server, the native bridge stand-in and the real local stores (fake-indexeddb).
import "fake-indexeddb/auto";
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { startServer } from "../../test/server";
import { installStandIn, type QueueingStandIn } from "../../test/bridge";

const server = await startServer();
vi.stubEnv("VITE_API_BASE_URL", server.url);
const standin = installStandIn() as QueueingStandIn;
await import("../../i18n").then((m) => m.initI18n());
const { apiClient } = await import("../../apiClient");
const { useAuthStore } = await import("../../stores");
const { useConfirmStore } = await import("../../stores/confirmStore");
const stores = await import("../../lib/desktop/localStores");
const { useSignOut } = await import("./useSignOut");

let signOut: () => Promise<void> = async () => {};
function Probe() {
  signOut = useSignOut();
  return null;
}

function renderApp() {
  render(
    <MemoryRouter initialEntries={["/app"]}>
      <Routes>
        <Route path="/app" element={<Probe />} />
        <Route path="/login" element={<p>login page</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  standin.reset();
  stores.resetUnsentPagesForTests();
  await apiClient.login("ada@example.com", "password123");
  const user = await apiClient.me();
  act(() => useAuthStore.setState({ user, isLoading: false }));
  stores.setUnsentOwner(user.id);
  await stores.loadUnsentPages();
});
afterEach(cleanup);

describe("signing out", () => {
  it("counts the page text only this device holds, keeps it when cancelled and drops it when confirmed", async () => {
    standin.enqueue("updatePage", "page", "p-2", { title: "Renamed offline" });
    stores.markPageUnsent("p-1");
    renderApp();
    let done = signOut();
    await waitFor(() => expect(useConfirmStore.getState().request).not.toBeNull());
    expect(useConfirmStore.getState().request?.message).toBe(
      "2 changes made on this device have not reached the server yet.",
    );
    act(() => useConfirmStore.getState().answer(false));
    await done;
    expect(apiClient.getToken()).not.toBeNull();
    expect(stores.hasUnsentUpdates("p-1")).toBe(true);

    done = signOut();
    await waitFor(() => expect(useConfirmStore.getState().request).not.toBeNull());
    act(() => useConfirmStore.getState().answer(true));
    await done;
    expect(apiClient.getToken()).toBeNull();
    expect(stores.hasUnsentUpdates("p-1")).toBe(false);
  });

  it("asks nothing once the page text has been delivered", async () => {
    stores.markPageUnsent("p-1");
    stores.clearPageUnsent("p-1");
    renderApp();
    await signOut();
    expect(useConfirmStore.getState().request).toBeNull();
    expect(apiClient.getToken()).toBeNull();
  });
});
