// The provider buttons. Google signs in through the system browser and the native loopback listener;
// GitHub leaves the web view for GitHub and returns to the callback page.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { apiClient } from "../apiClient";
import type { OAuthConfig } from "../lib/api/client";
import {
  OAuthDeniedError,
  authorizeWithLoopback,
  completeOAuthSignIn,
  googleAuthUrl,
  startGitHubSignIn,
} from "../lib/auth/oauth";
import { useAuthStore, usePromoStore } from "../stores";

export function OAuthButtons({
  label = "Continue",
  captionKey = "oauth.signInWith",
  onAvailabilityChange,
  beforeStart,
}: {
  label?: string;
  /** The text of the buttons' captions, given the provider's name (the sign-up page says "Sign up with"). */
  captionKey?: "oauth.signInWith" | "oauth.signUpWith";
  onAvailabilityChange?: (available: boolean) => void;
  /** Asked before a provider's sign-in starts; false stops it (the page has said why). */
  beforeStart?: () => boolean;
}) {
  const { t, i18n } = useTranslation("auth");
  const navigate = useNavigate();
  const [config, setConfig] = useState<OAuthConfig | null>(null);
  const [busy, setBusy] = useState<"google" | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    apiClient
      .oauthConfig()
      .then((answer) => {
        if (!live) return;
        setConfig(answer);
        onAvailabilityChange?.(Boolean(answer?.google_client_id || answer?.github_client_id));
      })
      .catch(() => {
        if (!live) return;
        setConfig(null);
        onAvailabilityChange?.(false);
      });
    return () => {
      live = false;
    };
  }, [onAvailabilityChange]);

  const google = config?.google_client_id || "";
  const github = config?.github_client_id || "";
  if (!google && !github) return null;

  const caption = (provider: string) =>
    i18n.exists(captionKey, { ns: "auth" }) ? t(captionKey, { provider }) : `${label} with ${provider}`;

  const signInWithGoogle = async () => {
    if (busy || !google || beforeStart?.() === false) return;
    setFailure(null);
    setBusy("google");
    try {
      const { code, redirectUri } = await authorizeWithLoopback("google", ({ redirectUri, state }) =>
        googleAuthUrl({ clientId: google, redirectUri, state }),
      );
      await completeOAuthSignIn(
        apiClient,
        { setUser: useAuthStore.getState().setUser, showPromo: usePromoStore.getState().showPromo },
        "google",
        code,
        redirectUri,
      );
      if (mounted.current) navigate("/");
    } catch (error) {
      console.error("desktop OAuth failed", error);
      if (mounted.current) setFailure(error instanceof OAuthDeniedError ? t("oauth.cancelled") : t("oauth.failed"));
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const signInWithGitHub = () => {
    if (busy || !github || beforeStart?.() === false) return;
    startGitHubSignIn(github);
  };

  return (
    <div className="oauth-buttons">
      {google && (
        <button
          type="button"
          className="button oauth-button"
          disabled={busy !== null}
          aria-busy={busy === "google"}
          onClick={() => void signInWithGoogle()}
        >
          {caption("Google")}
        </button>
      )}
      {github && (
        <button type="button" className="button oauth-button" disabled={busy !== null} onClick={signInWithGitHub}>
          {caption("GitHub")}
        </button>
      )}
      {busy && <p className="oauth-waiting">{t("oauth.waitingInBrowser")}</p>}
      {failure && (
        <p className="form-error" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
