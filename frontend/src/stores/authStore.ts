// The signed-in session: restored at start (bootstrap), set by the sign-in pages, ended by logout.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import type { ApiClient, UserRecord } from "../lib/api/client";
import { HttpError } from "../lib/api/errors";

export const BOOTSTRAP_RETRY_DELAYS_MS = [1_000, 3_000, 7_000];

/** Local-storage key: the e-mail of the user whose session the server ended, until they sign in again. */
export const SESSION_ENDED_KEY = "tm_session_ended";

function storedSessionEnd(): string | null {
  try {
    return localStorage.getItem(SESSION_ENDED_KEY);
  } catch {
    return null;
  }
}

function rememberSessionEnd(email: string | null): void {
  try {
    if (email === null) localStorage.removeItem(SESSION_ENDED_KEY);
    else localStorage.setItem(SESSION_ENDED_KEY, email);
  } catch {
    // the notice is only a courtesy
  }
}

export type SessionCheck = { kind: "ok"; user: UserRecord } | { kind: "loggedOut" } | { kind: "unreachable" };

export async function checkSession(client: ApiClient): Promise<SessionCheck> {
  if (client.isTokenExpired() && !(await client.tryRefresh())) {
    return client.hasRefreshToken() ? { kind: "unreachable" } : { kind: "loggedOut" };
  }
  try {
    const user = (await client.me()) as UserRecord;
    return { kind: "ok", user };
  } catch (error) {
    if (error instanceof HttpError && (error.status === 401 || error.status === 403)) {
      client.clearTokens();
      return { kind: "loggedOut" };
    }
    return { kind: "unreachable" };
  }
}

export interface AuthState {
  user: UserRecord | null;
  isLoading: boolean;
  isUnreachable: boolean;
  /**
   * Set when the server ended the session (a refresh answered 401 or 403): the e-mail of the user who
   * was signed in ("" when unknown). The sign-in page asks them to sign in again; their unsent work
   * stays on the device. Kept across restarts until a sign-in or a sign-out.
   */
  sessionEnded: string | null;
  setUser(user: UserRecord | null): void;
  logout(): Promise<void>;
  bootstrap(): Promise<void>;
}

export interface AuthDeps {
  client: ApiClient;
  /** Emptied when the user changes; the page's client, or a stand-in until the screens load it. */
  queryClient: Pick<QueryClient, "clear">;
  clearWorkspaces(): void;
  sleep?: (ms: number) => Promise<void>;
}

export function createAuthStore(deps: AuthDeps): UseBoundStore<StoreApi<AuthState>> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  const store = create<AuthState>((set) => ({
    user: null,
    isLoading: true,
    isUnreachable: false,
    sessionEnded: storedSessionEnd(),
    setUser: (user) => {
      if (user) rememberSessionEnd(null);
      set(user ? { user, sessionEnded: null } : { user });
    },
    logout: async () => {
      await deps.client.logout();
      rememberSessionEnd(null);
      set({ user: null, isUnreachable: false, sessionEnded: null });
      deps.clearWorkspaces();
      deps.queryClient.clear();
    },
    bootstrap: async () => {
      set({ isLoading: true, isUnreachable: false });
      if (!deps.client.hasRefreshToken() && deps.client.isTokenExpired()) {
        set({ user: null, isLoading: false });
        return;
      }
      for (let attempt = 0; attempt <= BOOTSTRAP_RETRY_DELAYS_MS.length; attempt++) {
        const result = await checkSession(deps.client);
        if (result.kind === "ok") {
          set({ user: result.user, isLoading: false, isUnreachable: false });
          return;
        }
        if (result.kind === "loggedOut") {
          set({ user: null, isLoading: false, isUnreachable: false });
          return;
        }
        if (attempt === BOOTSTRAP_RETRY_DELAYS_MS.length) {
          set({ user: null, isLoading: false, isUnreachable: true });
          return;
        }
        await sleep(BOOTSTRAP_RETRY_DELAYS_MS[attempt]);
      }
    },
  }));
  // The server ended the session: the screens go (their reads would only answer 401) and the sign-in
  // page explains. Nothing on the device is cleared here.
  deps.client.onSessionEnd(() => {
    const { user, sessionEnded } = store.getState();
    const email = user?.email ?? sessionEnded ?? "";
    rememberSessionEnd(email);
    store.setState({ user: null, isUnreachable: false, sessionEnded: email });
    deps.clearWorkspaces();
    deps.queryClient.clear();
  });
  return store;
}
