import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { installStandIn } from "../../test/bridge";
import { ApiClient, type PromoApplied, type UserRecord } from "../api/client";
import {
  OAuthDeniedError,
  authorizeWithLoopback,
  completeOAuthSignIn,
  googleAuthUrl,
  githubAuthUrl,
  judgeLoopbackResult,
  randomOAuthState,
} from "./oauth";
import {
  PROMO_CAPTURED_AT_KEY,
  PROMO_CODE_KEY,
  PROMO_CODE_MAX_AGE_MS,
  capturePromoCode,
  getStoredPromoCode,
} from "./promo";

beforeEach(() => localStorage.clear());

describe("promotion codes", () => {
  it.each([
    ["?promocode=A&promo=B", "A"],
    ["?promo_code=B_1-x", "B_1-x"],
    ["?promo=%20%20trim%20", "trim"],
    ["?promocode=%20%20&promo=VALID", null],
    ["?promo=has%20space", null],
    [`?promo=${"x".repeat(65)}`, null],
    [`?promo=${"x".repeat(64)}`, "x".repeat(64)],
    ["?other=1", null],
  ])("capture from %s gives %s", (query, expected) => {
    expect(capturePromoCode(query)).toBe(expected);
    expect(localStorage.getItem(PROMO_CODE_KEY)).toBe(expected);
  });

  it("an invalid code leaves an earlier stored code in place", () => {
    capturePromoCode("?promo=EARLY");
    capturePromoCode("?promo=bad code");
    expect(getStoredPromoCode()).toBe("EARLY");
  });

  it("expires after 30 days; a code without a capture time never expires", () => {
    const now = Date.now();
    localStorage.setItem(PROMO_CODE_KEY, "C");
    localStorage.setItem(PROMO_CAPTURED_AT_KEY, String(now - PROMO_CODE_MAX_AGE_MS + 1000));
    expect(getStoredPromoCode()).toBe("C");
    localStorage.setItem(PROMO_CAPTURED_AT_KEY, String(now - PROMO_CODE_MAX_AGE_MS - 1000));
    expect(getStoredPromoCode()).toBeNull();
    expect(localStorage.getItem(PROMO_CODE_KEY)).toBeNull();
    localStorage.setItem(PROMO_CODE_KEY, "D");
    expect(getStoredPromoCode()).toBe("D");
  });
});

describe("sign-in judging", () => {
  const sent = "0123456789abcdef0123456789abcdef";
  it.each([
    [
      "the error wins over the code",
      { code: "c", state: sent, error: "access_denied" },
      OAuthDeniedError,
      "OAuth sign-in was denied: access_denied",
    ],
    [
      "a state that differs in one character",
      { code: "c", state: sent.replace(/f$/, "e"), error: null },
      Error,
      "google sign-in returned an unexpected state value",
    ],
    [
      "a missing state",
      { code: "c", state: null, error: null },
      Error,
      "google sign-in returned an unexpected state value",
    ],
    ["an empty code", { code: "", state: sent, error: null }, Error, "google sign-in returned no authorization code"],
  ])("%s is refused", (_label, result, kind, message) => {
    let thrown: unknown;
    try {
      judgeLoopbackResult("google", result, sent);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(kind);
    expect((thrown as Error).message).toBe(message);
  });

  it("accepts the code when the state matches", () => {
    expect(judgeLoopbackResult("google", { code: "c", state: sent, error: null }, sent)).toBe("c");
  });

  it("makes 32 lowercase hex characters of fresh state", () => {
    const a = randomOAuthState();
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(randomOAuthState()).not.toBe(a);
  });

  it("builds the provider URLs with their parameters in order", () => {
    const google = new URL(
      googleAuthUrl({ clientId: "id 1", redirectUri: "http://127.0.0.1:44567/auth/callback/google", state: "s" }),
    );
    expect(google.pathname).toBe("/o/oauth2/v2/auth");
    expect([...google.searchParams.keys()]).toEqual([
      "client_id",
      "redirect_uri",
      "response_type",
      "scope",
      "access_type",
      "state",
    ]);
    expect(google.search).toContain("scope=openid+email+profile");
    expect(google.search).toContain("client_id=id+1");
    const github = new URL(githubAuthUrl({ clientId: "gh", redirectUri: "tamri://localhost/auth/callback/github" }));
    expect([...github.searchParams.keys()]).toEqual(["client_id", "redirect_uri", "scope"]);
  });
});

describe("provider flows against the local server", () => {
  let server: TestServer;
  let client: ApiClient;
  let user: UserRecord | null;
  let promo: PromoApplied | null;
  const sinks = { setUser: (u: UserRecord) => (user = u), showPromo: (p: PromoApplied) => (promo = p) };

  beforeAll(async () => {
    server = await startServer();
  });
  afterAll(() => server.close());
  beforeEach(() => {
    server.reset();
    installStandIn();
    client = new ApiClient({ baseUrl: server.url });
    user = null;
    promo = null;
  });

  const viaFakeGoogle = ({ redirectUri, state }: { redirectUri: string; state: string }) =>
    `${server.url}/fake-google/o/oauth2/v2/auth?${new URLSearchParams({ client_id: "google-client", redirect_uri: redirectUri, state })}`;

  it("Google through the loopback: the exchange sends the loopback URI and the stored promotion code", async () => {
    const logged: unknown[] = [];
    for (const level of ["log", "info", "warn", "error", "debug"] as const)
      vi.spyOn(console, level).mockImplementation((...args) => logged.push(...args));
    capturePromoCode("?promo=SPRING");
    server.setConfig({ promo: { sponsor_name: "Acme", daily_limit_credits: 5, weekly_limit_credits: 20 } });
    const { code, redirectUri } = await authorizeWithLoopback("google", viaFakeGoogle);
    expect(redirectUri).toBe("http://127.0.0.1:44567/auth/callback/google");
    await completeOAuthSignIn(client, sinks, "google", code, redirectUri);
    const exchange = server.log.find((r) => r.path === "/api/v1/auth/oauth/google");
    expect(exchange?.body).toEqual({ code, redirect_uri: redirectUri, promo_code: "SPRING", locale: "en" });
    expect(user?.email).toBe("ada@example.com");
    expect(promo?.sponsor_name).toBe("Acme");
    expect(getStoredPromoCode()).toBeNull();
    expect(client.getToken()).toMatch(/^at-/);
    const text = JSON.stringify(logged.map(String));
    expect(text).not.toContain(code);
    expect(text).not.toContain(client.getToken()!);
  });

  it("a provider answering another state is refused before any exchange", async () => {
    server.setConfig({ providerState: "forged" });
    await expect(authorizeWithLoopback("google", viaFakeGoogle)).rejects.toThrow(
      "google sign-in returned an unexpected state value",
    );
    expect(server.log.some((r) => r.path.startsWith("/api/v1/auth/oauth/"))).toBe(false);
  });

  it("GitHub's exchange sends no redirect URI; an answer without promotion keeps the stored code", async () => {
    capturePromoCode("?promo=KEEP");
    const location = await (
      await fetch(
        `${server.url}/fake-github/login/oauth/authorize?redirect_uri=${encodeURIComponent("http://x/cb")}&state=s`,
        {
          headers: { "X-Redirect-As-Json": "1" },
        },
      )
    ).json();
    const code = new URL(location.location).searchParams.get("code")!;
    await completeOAuthSignIn(client, sinks, "github", code, "http://x/cb");
    const exchange = server.log.find((r) => r.path === "/api/v1/auth/oauth/github");
    expect(exchange?.body).toEqual({ code, promo_code: "KEEP", locale: "en" });
    expect(getStoredPromoCode()).toBe("KEEP");
    expect(promo).toBeNull();
  });
});
