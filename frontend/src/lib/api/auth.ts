// Signing in, registering, provider sign-in, signing out and the password and e-mail links.
import { resolveLocale } from "./locale";
import { type TokenAnswer, type Transport } from "./transport";
import type { UserRecord } from "./types";

export interface OAuthConfig {
  google_client_id?: string;
  github_client_id?: string;
}

export interface PromoApplied {
  sponsor_name?: string;
  daily_limit_credits?: number;
  weekly_limit_credits?: number;
  expires_at?: string;
}

export interface SignInAnswer extends TokenAnswer {
  user?: UserRecord;
  promo_applied?: PromoApplied;
}

function withPromo(body: Record<string, unknown>, promoCode?: string | null): Record<string, unknown> {
  if (promoCode) body.promo_code = promoCode;
  return body;
}

export interface SignInHooks {
  /**
   * Runs after every sign-in, registration or provider sign-in has saved its tokens and before its
   * caller sees the answer: the desktop client decides there what the device keeps.
   */
  afterSignIn?(answer: SignInAnswer): Promise<void>;
}

/** The sign-in operations. */
export function authOperations(t: Transport, hooks: SignInHooks = {}) {
  /** Saves the answer's tokens and runs the sign-in hook before the caller sees the answer. */
  async function withTokens(answer: Promise<unknown>): Promise<SignInAnswer> {
    const value = (await answer) as SignInAnswer;
    t.saveTokens(value);
    await hooks.afterSignIn?.(value);
    return value;
  }
  return {
    register(email: string, password: string, name: string, acceptTerms: boolean, promoCode?: string | null) {
      const body = withPromo({ email, password, name, accept_terms: acceptTerms }, promoCode);
      body.locale = resolveLocale();
      return withTokens(t.json("POST", "/api/v1/auth/register", body));
    },
    login(email: string, password: string) {
      return withTokens(t.json("POST", "/api/v1/auth/login", { email, password }));
    },
    oauthConfig() {
      return t.request<OAuthConfig>("/api/v1/auth/oauth/config");
    },
    oauthGoogle(code: string, redirectUri: string, promoCode?: string | null) {
      const body = withPromo({ code, redirect_uri: redirectUri }, promoCode);
      body.locale = resolveLocale();
      return withTokens(t.json("POST", "/api/v1/auth/oauth/google", body));
    },
    oauthGitHub(code: string, promoCode?: string | null) {
      const body = withPromo({ code }, promoCode);
      body.locale = resolveLocale();
      return withTokens(t.json("POST", "/api/v1/auth/oauth/github", body));
    },
    async logout(): Promise<void> {
      const refreshToken = t.getRefreshToken();
      t.clearTokens();
      if (refreshToken) {
        try {
          await t.json("POST", "/api/v1/auth/logout", { refresh_token: refreshToken });
        } catch {
          // the local sign-out is complete either way
        }
      }
    },
    forgotPassword(email: string) {
      return t.json("POST", "/api/v1/auth/forgot-password", { email });
    },
    resetPassword(token: string, newPassword: string) {
      return t.json("POST", "/api/v1/auth/reset-password", { token, new_password: newPassword });
    },
    verifyEmail(token: string) {
      return t.json("POST", "/api/v1/auth/verify-email", { token });
    },
  };
}
