import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { ApiClient, TOKEN_EXPIRES_AT_KEY } from "./client";
import { HttpError, NetworkError, RequestAbortedError } from "./errors";

let server: TestServer;
let client: ApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(() => {
  server.reset();
  localStorage.clear();
  client = new ApiClient({ baseUrl: server.url });
});

const signIn = () => client.login("ada@example.com", "password123");
const requests = (method: string, path: string) => server.log.filter((r) => r.method === method && r.path === path);

describe("token store", () => {
  it("counts a token as expired 30 s before its expiry, and a missing expiry as expired", () => {
    const now = 1_800_000_000_000;
    vi.spyOn(Date, "now").mockReturnValue(now);
    localStorage.setItem("tm_access_token", "t");
    expect(client.isTokenExpired()).toBe(true);
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, String(now + 30_000));
    expect(client.isTokenExpired()).toBe(false);
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, String(now + 29_999));
    expect(client.isTokenExpired()).toBe(true);
  });

  it.each([
    ["missing", undefined],
    ["text", "soon"],
    ["NaN", Number.NaN],
    ["infinite", Infinity],
    ["null", null],
  ])("a token answer whose expires_in is %s stores an expiry that has already come", (_label, expiresIn) => {
    client.saveTokens({ access_token: "a", refresh_token: "r", expires_in: expiresIn });
    const stored = Number(localStorage.getItem(TOKEN_EXPIRES_AT_KEY));
    expect(Number.isFinite(stored)).toBe(true);
    expect(client.isTokenExpired()).toBe(true);
  });

  it("a sign-in answer without expires_in makes the next request refresh first", async () => {
    server.setConfig({ expiresIn: undefined });
    await signIn();
    await client.me();
    expect(requests("POST", "/api/v1/auth/refresh")).toHaveLength(1);
  });

  it("stores the expiry as now + expires_in seconds", async () => {
    const before = Date.now();
    await signIn();
    const stored = Number(localStorage.getItem(TOKEN_EXPIRES_AT_KEY));
    expect(stored).toBeGreaterThanOrEqual(before + 3_600_000);
    expect(stored).toBeLessThanOrEqual(Date.now() + 3_600_000);
    expect(client.isTokenExpired()).toBe(false);
  });
});

describe("refresh", () => {
  it("five requests started together with an expired token send one refresh", async () => {
    await signIn();
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, "0");
    const answers = await Promise.all([1, 2, 3, 4, 5].map(() => client.me()));
    expect(answers.every((a) => (a as { id: string }).id === "u-ada")).toBe(true);
    expect(requests("POST", "/api/v1/auth/refresh")).toHaveLength(1);
    const bearers = new Set(requests("GET", "/api/v1/me").map((r) => r.authorization));
    expect(bearers).toEqual(new Set([`Bearer ${client.getToken()}`]));
  });

  it("a 401 is cured by one refresh and one resend", async () => {
    await signIn();
    server.addRule({ method: "GET", path: "/api/v1/me", status: 401, body: { error: "expired" }, times: 1 });
    const user = (await client.me()) as { email: string };
    expect(user.email).toBe("ada@example.com");
    expect(server.log.map((r) => `${r.method} ${r.path}`)).toEqual([
      "POST /api/v1/auth/login",
      "GET /api/v1/me",
      "POST /api/v1/auth/refresh",
      "GET /api/v1/me",
    ]);
  });

  it("a 401 on the resent call fails without a second refresh", async () => {
    await signIn();
    server.addRule({ method: "GET", path: "/api/v1/me", status: 401, body: { error: "nope" }, times: 2 });
    const error = await client.me().catch((e) => e);
    expect(error).toBeInstanceOf(HttpError);
    expect(error.status).toBe(401);
    expect(requests("POST", "/api/v1/auth/refresh")).toHaveLength(1);
    expect(requests("GET", "/api/v1/me")).toHaveLength(2);
  });

  it("a refresh answered 401 clears the tokens; any other failure keeps them", async () => {
    await signIn();
    server.addRule({ path: "/api/v1/auth/refresh", status: 500, times: 1 });
    expect(await client.tryRefresh()).toBe(false);
    expect(client.hasRefreshToken()).toBe(true);
    server.addRule({ path: "/api/v1/auth/refresh", status: 401, times: 1 });
    expect(await client.tryRefresh()).toBe(false);
    expect(client.getToken()).toBeNull();
    expect(client.hasRefreshToken()).toBe(false);
  });
});

describe("request path", () => {
  it("retries a GET that fails in transport with the specified waits", async () => {
    await signIn();
    server.addRule({ method: "GET", path: "/api/v1/workspaces", drop: true, times: 2 });
    const timers = vi.spyOn(globalThis, "setTimeout");
    const answer = await client.listWorkspaces();
    expect(answer).toHaveLength(1);
    // The retry waits the client asked for are the specified ones (other timers of the page are seconds
    // long); the waits seen by the server are at least as long (a loaded machine can only make them longer).
    const waits = timers.mock.calls.map(([, ms]) => ms ?? 0).filter((ms) => ms >= 300 && ms < 1_000);
    expect(waits).toHaveLength(2);
    expect(waits[0]).toBeGreaterThanOrEqual(350);
    expect(waits[0]).toBeLessThanOrEqual(455);
    expect(waits[1]).toBeGreaterThanOrEqual(700);
    expect(waits[1]).toBeLessThanOrEqual(910);
    const at = requests("GET", "/api/v1/workspaces").map((r) => r.at);
    expect(at).toHaveLength(3);
    expect(at[1] - at[0]).toBeGreaterThanOrEqual(345);
    expect(at[2] - at[1]).toBeGreaterThanOrEqual(695);
  });

  it("does not retry a PATCH", async () => {
    await signIn();
    server.addRule({ method: "PATCH", path: "/api/v1/pages/p-1", drop: true, times: 1 });
    await expect(client.updatePage("p-1", { title: "x" })).rejects.toBeInstanceOf(NetworkError);
    expect(requests("PATCH", "/api/v1/pages/p-1")).toHaveLength(1);
  });

  it("does not retry while the browser reports itself offline", async () => {
    await signIn();
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    server.addRule({ method: "GET", path: "/api/v1/me", drop: true, times: 3 });
    await expect(client.me()).rejects.toBeInstanceOf(NetworkError);
    expect(requests("GET", "/api/v1/me")).toHaveLength(1);
  });

  it("turns a time-out into 'request timed out' and a caller's abort into RequestAbortedError", async () => {
    // The server holds both answers far longer than the test runs, so only the time-out and the abort
    // can end the requests, however loaded the machine is.
    const slow = new ApiClient({ baseUrl: server.url, requestTimeoutMs: 80 });
    server.addRule({ method: "POST", path: "/api/v1/feedback", delayMs: 60_000 });
    const timedOut: unknown = await slow.submitFeedback({ text: "hi" }).catch((e: unknown) => e);
    expect(timedOut).toBeInstanceOf(NetworkError);
    expect((timedOut as NetworkError).message).toBe("request timed out");

    server.addRule({ method: "GET", path: "/api/v1/auth/oauth/config", delayMs: 60_000 });
    const controller = new AbortController();
    const pending = client.request("/api/v1/auth/oauth/config", { signal: controller.signal });
    await vi.waitFor(() => expect(requests("GET", "/api/v1/auth/oauth/config")).toHaveLength(1));
    controller.abort();
    const aborted: unknown = await pending.catch((e: unknown) => e);
    expect(aborted).toBeInstanceOf(RequestAbortedError);
    expect((aborted as RequestAbortedError).message).toBe("request aborted by caller");
    expect(requests("GET", "/api/v1/auth/oauth/config")).toHaveLength(1);
  });

  it.each([
    [
      "a 404 with an error text",
      { status: 404, body: { error: "Page not found" } },
      404,
      "Page not found",
      "HTTP 404 GET /api/v1/pages/zz",
    ],
    ["a 404 without a body", { status: 404 }, 404, "Request failed (HTTP 404)", "HTTP 404 GET /api/v1/pages/zz"],
    ["a 200 with an empty body", { status: 200 }, 200, "The server returned an unexpected response", undefined],
  ])("%s fails with HttpError", async (_label, rule, status, message, detail) => {
    await signIn();
    server.addRule({ method: "GET", path: "/api/v1/pages/zz", ...rule });
    const error = await client.getPage("zz").catch((e) => e);
    expect(error).toBeInstanceOf(HttpError);
    expect(error.name).toBe("HttpError");
    expect(error.status).toBe(status);
    expect(error.message).toBe(message);
    if (detail) expect(error.detail).toBe(detail);
  });

  it("a 204 answer resolves to nothing", async () => {
    await signIn();
    server.addRule({ path: "/api/v1/pages/p-1/collab-claim", status: 204 });
    await expect(client.claimPageContentRevision("p-1")).resolves.toBeNull();
  });

  it("logout clears the tokens before sending the logout without a bearer", async () => {
    await signIn();
    await client.logout();
    const [logout] = requests("POST", "/api/v1/auth/logout");
    expect(logout.authorization).toBeNull();
    expect((logout.body as { refresh_token: string }).refresh_token).toMatch(/^rt-/);
    expect(client.getToken()).toBeNull();
  });
});

describe("operation catalogue", () => {
  beforeEach(() => signIn());
  const bodyOf = (method: string, path: string) => requests(method, path).at(-1)?.body;

  it("sends the specified bodies", async () => {
    await client.createDatabase("ws-1").catch(() => {});
    expect(bodyOf("POST", "/api/v1/workspaces/ws-1/databases")).toEqual({ title: "Untitled Database" });
    await client.updateRow("d", "r", { a: 1 }).catch(() => {});
    expect(bodyOf("PATCH", "/api/v1/databases/d/rows/r")).toEqual({ cells: { a: 1 } });
    await client.createRow("d").catch(() => {});
    expect(bodyOf("POST", "/api/v1/databases/d/rows")).toEqual({ cells: {} });
    await client.register("new@example.com", "password1", "N", true, "").catch(() => {});
    expect(bodyOf("POST", "/api/v1/auth/register")).toEqual({
      email: "new@example.com",
      password: "password1",
      name: "N",
      accept_terms: true,
      locale: "en",
    });
  });

  it("encodes the search text and builds the row query", async () => {
    await client.searchPages("ws-1", "a&b c");
    expect(requests("GET", "/api/v1/workspaces/ws-1/search")[0].query).toBe("?q=a%26b%20c");
    await client.listRows("d", { filters: [{ p: 1 }], filterOp: "or" }).catch(() => {});
    const query = new URLSearchParams(requests("GET", "/api/v1/databases/d/rows")[0].query);
    expect(query.get("filters")).toBe('[{"p":1}]');
    expect(query.get("filter_op")).toBe("or");
    expect(query.has("sorts")).toBe(false);
  });

  it("falls back to empty lists and prefixes relative file urls", async () => {
    server.addRule({ path: "/api/v1/admin/feedback", status: 200, body: {} });
    expect(await client.listFeedback()).toEqual([]);
    server.addRule({
      path: "/api/v1/me/storage",
      status: 200,
      body: { files: [{ url: "/api/v1/files/f1" }, { url: "https://cdn.example/f2" }] },
    });
    const storage = (await client.getStorage()) as { files: Array<{ url: string }> };
    expect(storage.files.map((f) => f.url)).toEqual([`${server.url}/api/v1/files/f1`, "https://cdn.example/f2"]);
  });
});
