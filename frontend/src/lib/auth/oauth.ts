// Provider sign-in. Google runs in the system browser and comes back through the native loopback
// listener; GitHub runs inside the web view and comes back to the callback page. A result is accepted
// only when its state equals the one sent. Codes, states and tokens are never logged.
import { GITHUB_AUTH_ENDPOINT, GOOGLE_AUTH_ENDPOINT } from "../../config";
import type { ApiClient, PromoApplied, SignInAnswer, UserRecord } from "../api/client";
import { invokeCommand } from "../desktop/invoke";
import { clearPromoCode, getStoredPromoCode } from "./promo";

export const GITHUB_STATE_KEY = "tm_oauth_github_state";

export type Provider = "google" | "github";

export type { OAuthLoopbackResult } from "../../native/records";
import type { OAuthLoopbackResult } from "../../native/records";
import { commands } from "../../native/commands";

export class OAuthDeniedError extends Error {
  readonly reason: string;
  constructor(reason: string) {
    super(`OAuth sign-in was denied: ${reason}`);
    this.name = "OAuthDeniedError";
    this.reason = reason;
  }
}

export function randomOAuthState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function authUrl(endpoint: string, params: Array<[string, string | undefined]>): string {
  const query = new URLSearchParams();
  for (const [key, value] of params) if (value !== undefined) query.append(key, value);
  return `${endpoint}?${query.toString()}`;
}

export function googleAuthUrl(o: { clientId: string; redirectUri: string; state?: string }): string {
  return authUrl(GOOGLE_AUTH_ENDPOINT, [
    ["client_id", o.clientId],
    ["redirect_uri", o.redirectUri],
    ["response_type", "code"],
    ["scope", "openid email profile"],
    ["access_type", "online"],
    ["state", o.state],
  ]);
}

export function githubAuthUrl(o: { clientId: string; redirectUri: string; state?: string }): string {
  return authUrl(GITHUB_AUTH_ENDPOINT, [
    ["client_id", o.clientId],
    ["redirect_uri", o.redirectUri],
    ["scope", "read:user user:email"],
    ["state", o.state],
  ]);
}

export function webCallbackUri(provider: string): string {
  return `${window.location.origin}/auth/callback/${provider}`;
}

/** Judges a loopback result against the state that was sent; answers the code. */
export function judgeLoopbackResult(provider: string, result: OAuthLoopbackResult, sentState: string): string {
  if (result.error) throw new OAuthDeniedError(result.error);
  if (result.state !== sentState) throw new Error(`${provider} sign-in returned an unexpected state value`);
  if (!result.code) throw new Error(`${provider} sign-in returned no authorization code`);
  return result.code;
}

export async function authorizeWithLoopback(
  provider: Provider,
  buildUrl: (o: { redirectUri: string; state: string }) => string,
): Promise<{ code: string; redirectUri: string }> {
  const redirectUri = await invokeCommand(commands.oauthLoopbackRedirectUri, { provider });
  const state = randomOAuthState();
  const result = await invokeCommand(commands.oauthLoopbackAuthorize, {
    auth_url: buildUrl({ redirectUri, state }),
  });
  return { code: judgeLoopbackResult(provider, result, state), redirectUri };
}

export interface SignInSinks {
  setUser(user: UserRecord): void;
  showPromo(applied: PromoApplied): void;
}

export async function completeOAuthSignIn(
  client: ApiClient,
  sinks: SignInSinks,
  provider: string,
  code: string,
  redirectUri: string,
): Promise<SignInAnswer> {
  const promo = getStoredPromoCode() ?? undefined;
  const answer =
    provider === "google" ? await client.oauthGoogle(code, redirectUri, promo) : await client.oauthGitHub(code, promo);
  if (answer.user) sinks.setUser(answer.user);
  if (answer.promo_applied) {
    clearPromoCode();
    sinks.showPromo(answer.promo_applied);
  }
  return answer;
}

/** Starts the GitHub flow inside the web view: remembers the state, then leaves for GitHub. */
export function startGitHubSignIn(clientId: string): void {
  const state = randomOAuthState();
  sessionStorage.setItem(GITHUB_STATE_KEY, state);
  window.location.assign(githubAuthUrl({ clientId, redirectUri: webCallbackUri("github"), state }));
}

/** Takes the pending GitHub state out of session storage (it is used once). */
export function takePendingGitHubState(): string | null {
  const state = sessionStorage.getItem(GITHUB_STATE_KEY);
  sessionStorage.removeItem(GITHUB_STATE_KEY);
  return state;
}
