import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { startServer, type TestServer } from "../test/server";
import { ApiClient, TOKEN_EXPIRES_AT_KEY } from "../lib/api/client";
import { createAuthStore } from "./authStore";

let server: TestServer;
let client: ApiClient;
let waits: number[];
let cleared: number;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.reset();
  localStorage.clear();
  // A loaded machine can take seconds for a local answer; the unreachable cases drop the connection, so no
  // case here waits for this limit.
  client = new ApiClient({ baseUrl: server.url, requestTimeoutMs: 10_000 });
  waits = [];
  cleared = 0;
});

function store() {
  const queryClient = new QueryClient();
  queryClient.setQueryData(["x"], 1);
  const s = createAuthStore({
    client,
    queryClient,
    clearWorkspaces: () => cleared++,
    sleep: async (ms) => {
      waits.push(ms);
    },
  });
  return { s, queryClient };
}

describe("session restore", () => {
  it("without a refresh token or an expiry makes no request and signs out", async () => {
    const { s } = store();
    await s.getState().bootstrap();
    expect(s.getState()).toMatchObject({ user: null, isLoading: false, isUnreachable: false });
    expect(server.log).toHaveLength(0);
  });

  it("restores a stored session", async () => {
    await client.login("ada@example.com", "password123");
    const { s } = store();
    await s.getState().bootstrap();
    expect(s.getState().user?.email).toBe("ada@example.com");
    expect(s.getState().isLoading).toBe(false);
  });

  it("with an expired token and no server: four checks, waits of 1, 3 and 7 s, then unreachable, tokens kept", async () => {
    await client.login("ada@example.com", "password123");
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, "0");
    server.addRule({ path: "/api/v1/auth/refresh", drop: true });
    const { s } = store();
    await s.getState().bootstrap();
    expect(waits).toEqual([1000, 3000, 7000]);
    expect(server.log.filter((r) => r.path === "/api/v1/auth/refresh")).toHaveLength(4);
    expect(s.getState()).toMatchObject({ user: null, isLoading: false, isUnreachable: true });
    expect(client.hasRefreshToken()).toBe(true);
  });

  it.each([
    ["a refresh answered 401", { path: "/api/v1/auth/refresh", status: 401 }],
    ["a session check answered 403", { path: "/api/v1/me", status: 403 }],
  ])("%s signs out and clears the tokens", async (_label, rule) => {
    await client.login("ada@example.com", "password123");
    if (rule.path.endsWith("refresh")) localStorage.setItem(TOKEN_EXPIRES_AT_KEY, "0");
    server.addRule(rule);
    const { s } = store();
    await s.getState().bootstrap();
    expect(s.getState()).toMatchObject({ user: null, isLoading: false, isUnreachable: false });
    expect(client.getToken()).toBeNull();
    expect(waits).toEqual([]);
  });

  it("logout empties the user, the workspaces and the query cache", async () => {
    await client.login("ada@example.com", "password123");
    const { s, queryClient } = store();
    await s.getState().bootstrap();
    await s.getState().logout();
    expect(s.getState().user).toBeNull();
    expect(cleared).toBe(1);
    expect(queryClient.getQueryData(["x"])).toBeUndefined();
  });
});

describe("a session the server ends", () => {
  it("a refresh answered 401 or 403 ends it: no user, the e-mail kept for the sign-in page, tokens gone", async () => {
    for (const status of [401, 403]) {
      server.reset();
      localStorage.clear();
      client = new ApiClient({ baseUrl: server.url, requestTimeoutMs: 10_000 });
      await client.login("ada@example.com", "password123");
      const { s, queryClient } = store();
      await s.getState().bootstrap();
      cleared = 0;
      if (status === 403) server.addRule({ path: "/api/v1/auth/refresh", status: 403, body: { error: "revoked" } });
      server.forgetSessions();
      // Any read now meets a 401, refreshes, and the refresh is refused.
      await expect(client.me()).rejects.toMatchObject({ status: 401 });
      expect(s.getState()).toMatchObject({ user: null, isUnreachable: false, sessionEnded: "ada@example.com" });
      expect(client.hasRefreshToken()).toBe(false);
      expect(cleared).toBe(1);
      expect(queryClient.getQueryData(["x"])).toBeUndefined();
      // A restart still knows (the sign-in page explains), until the user signs in again.
      const { s: restarted } = store();
      await restarted.getState().bootstrap();
      expect(restarted.getState()).toMatchObject({ user: null, sessionEnded: "ada@example.com" });
      const answer = await client.login("ada@example.com", "password123");
      restarted.getState().setUser(answer.user ?? null);
      expect(restarted.getState().sessionEnded).toBeNull();
      expect(store().s.getState().sessionEnded).toBeNull();
    }
  });

  it("a refresh that fails otherwise (a 500, no answer) ends nothing; a sign-out forgets the notice", async () => {
    await client.login("ada@example.com", "password123");
    const { s } = store();
    await s.getState().bootstrap();
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, "0");
    server.addRule({ path: "/api/v1/auth/refresh", status: 500, times: 1 });
    expect(await client.tryRefresh()).toBe(false);
    server.addRule({ path: "/api/v1/auth/refresh", drop: true, times: 1 });
    expect(await client.tryRefresh()).toBe(false);
    expect(s.getState().user?.email).toBe("ada@example.com");
    expect(s.getState().sessionEnded).toBeNull();

    server.forgetSessions();
    expect(await client.tryRefresh()).toBe(false);
    expect(s.getState().sessionEnded).toBe("ada@example.com");
    await s.getState().logout();
    expect(s.getState().sessionEnded).toBeNull();
    expect(store().s.getState().sessionEnded).toBeNull();
  });
});
