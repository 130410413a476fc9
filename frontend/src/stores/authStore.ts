// The signed-in session: restored at start (bootstrap), set by the sign-in pages, ended by logout.
import { create, type StoreApi, type UseBoundStore } from "zustand";
import type { QueryClient } from "@tanstack/react-query";
import type { ApiClient, UserRecord } from "../lib/api/client";
import { HttpError } from "../lib/api/errors";

export const BOOTSTRAP_RETRY_DELAYS_MS = [1_000, 3_000, 7_000];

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
  setUser(user: UserRecord | null): void;
  logout(): Promise<void>;
  bootstrap(): Promise<void>;
}

export interface AuthDeps {
  client: ApiClient;
  queryClient: QueryClient;
  clearWorkspaces(): void;
  sleep?: (ms: number) => Promise<void>;
}

export function createAuthStore(deps: AuthDeps): UseBoundStore<StoreApi<AuthState>> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  return create<AuthState>((set) => ({
    user: null,
    isLoading: true,
    isUnreachable: false,
    setUser: (user) => set({ user }),
    logout: async () => {
      await deps.client.logout();
      set({ user: null, isUnreachable: false });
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
}
