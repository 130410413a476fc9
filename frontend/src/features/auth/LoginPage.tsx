import { useCallback, useState, type FormEvent } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { AuthCard } from "./AuthCard";
import { OAuthButtons } from "../../components/OAuthButtons";
import { TermsText } from "../../components/TermsText";
import { useAuthStore } from "../../stores";
import { SignInFields, SignInLinks } from "./SignInFields";

const ERROR_KEYS: Record<string, string> = {
  oauth_denied: "oauth.cancelled",
  oauth_failed: "oauth.failed",
  unknown_provider: "oauth.unknownProvider",
};

export default function LoginPage() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [params] = useSearchParams();
  const [message, setMessage] = useState<string | null>(() => {
    const key = ERROR_KEYS[params.get("error") ?? ""];
    return key ? t(key) : null;
  });
  // After the server ended the session the page asks the same user to sign in again.
  const sessionEnded = useAuthStore((s) => s.sessionEnded);
  const [email, setEmail] = useState(() => sessionEnded ?? "");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [providers, setProviders] = useState(false);
  const onAvailability = useCallback((available: boolean) => setProviders(available), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setMessage(null);
    setBusy(true);
    try {
      const answer = await apiClient.login(email, password);
      useAuthStore.getState().setUser(answer.user ?? null);
      navigate("/app");
    } catch (error) {
      setMessage((error instanceof Error && error.message) || t("login.failed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthCard
      logo="/logo-full.png"
      title={sessionEnded === null ? t("login.title") : t("login.sessionEndedTitle")}
      subtitle={t("login.subtitle")}
      error={message}
    >
      {sessionEnded !== null && (
        <div className="form-notice" role="status">
          {sessionEnded ? t("login.sessionEnded", { email: sessionEnded }) : t("login.sessionEndedNoEmail")}
        </div>
      )}
      <form onSubmit={submit}>
        <SignInFields email={email} password={password} onEmail={setEmail} onPassword={setPassword} />
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? t("login.signingIn") : t("login.signIn")}
        </button>
      </form>
      {providers && <div className="divider">{t("common:or")}</div>}
      <OAuthButtons label={t("login.signIn")} onAvailabilityChange={onAvailability} />
      {providers && (
        <p className="terms-notice">
          <TermsText i18nKey="register.oauthTerms" />
        </p>
      )}
      <SignInLinks />
    </AuthCard>
  );
}
