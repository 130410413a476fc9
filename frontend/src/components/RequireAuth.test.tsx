import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { installStandIn } from "../test/bridge";

installStandIn();
const { useAuthStore } = await import("../stores");
const { RequireAuth } = await import("./RequireAuth");

afterEach(cleanup);

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/login" element={<p>login page</p>} />
        <Route
          path="/app"
          element={
            <RequireAuth>
              <p>the application</p>
            </RequireAuth>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
}

describe("the guard", () => {
  it("sends a signed-out visitor to the sign-in page and lets a user in", () => {
    act(() => useAuthStore.setState({ isLoading: false, user: null, isUnreachable: false }));
    renderAt("/app");
    expect(screen.getByText("login page")).toBeTruthy();
    cleanup();
    act(() =>
      useAuthStore.setState({
        user: { id: "u", email: "e", name: "n", is_admin: false, created_at: "", updated_at: "" },
      }),
    );
    renderAt("/app");
    expect(screen.getByText("the application")).toBeTruthy();
  });

  it("shows the reconnecting screen while unreachable, retrying on the button and every 5 s", async () => {
    vi.useFakeTimers();
    const bootstrap = vi.fn(async () => {});
    act(() => useAuthStore.setState({ isLoading: false, user: null, isUnreachable: true, bootstrap }));
    renderAt("/app");
    expect(screen.getByText(/^Reconnecting/)).toBeTruthy();
    expect(
      screen.getByText(
        "Can't reach Tamri right now. You're still signed in — this usually clears up in a few seconds.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(bootstrap).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(bootstrap).toHaveBeenCalledTimes(3);
    vi.useRealTimers();
  });
});
