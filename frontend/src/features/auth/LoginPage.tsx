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
  const [email, setEmail] = useState("");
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
    <AuthCard logo="/logo-full.png" title={t("login.title")} subtitle={t("login.subtitle")} error={message}>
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
