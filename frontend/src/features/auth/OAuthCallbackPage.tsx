// Where the in-view GitHub sign-in comes back. The state must equal the one stored before leaving.
import { useEffect, useRef } from "react";
import { useNavigate } from "react-router";
import { apiClient } from "../../apiClient";
import { completeOAuthSignIn, takePendingGitHubState, webCallbackUri } from "../../lib/auth/oauth";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { useAuthStore, usePromoStore } from "../../stores";

export default function OAuthCallbackPage() {
  const navigate = useNavigate();
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    const provider = window.location.pathname.split("/").filter(Boolean).pop() ?? "";
    const query = new URLSearchParams(window.location.search);
    const code = query.get("code");
    if (query.get("error") || !code) {
      navigate("/login?error=oauth_denied", { replace: true });
      return;
    }
    if (provider !== "google" && provider !== "github") {
      navigate("/login?error=unknown_provider", { replace: true });
      return;
    }
    const expected = takePendingGitHubState();
    const state = query.get("state");
    if (!state || state !== expected) {
      navigate("/login?error=oauth_failed", { replace: true });
      return;
    }
    completeOAuthSignIn(
      apiClient,
      { setUser: useAuthStore.getState().setUser, showPromo: usePromoStore.getState().showPromo },
      provider,
      code,
      webCallbackUri(provider),
    )
      .then(() => navigate("/", { replace: true }))
      .catch((error) => {
        console.error("OAuth callback error", error);
        navigate("/login?error=oauth_failed", { replace: true });
      });
  }, [navigate]);
  return (
    <div className="callback-page">
      <LoadingSpinner />
      <p>Signing you in…</p>
    </div>
  );
}
