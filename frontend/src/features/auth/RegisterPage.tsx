import { useCallback, useState, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";
import { AuthCard } from "./AuthCard";
import { OAuthButtons } from "../../components/OAuthButtons";
import { TermsText } from "../../components/TermsText";
import { capturePromoCode, clearPromoCode, getStoredPromoCode } from "../../lib/auth/promo";
import { useAuthStore, usePromoStore } from "../../stores";

export default function RegisterPage() {
  const { t } = useTranslation("auth");
  const navigate = useNavigate();
  const [message, setMessage] = useState<string | null>(null);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [name, setName] = useState("");
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [providers, setProviders] = useState(false);
  const onAvailability = useCallback((available: boolean) => setProviders(available), []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setMessage(null);
    if (password.length < 8) {
      setMessage(t("register.passwordTooShort"));
      return;
    }
    if (!accepted) {
      setMessage(t("register.mustAcceptTerms"));
      return;
    }
    setBusy(true);
    try {
      const promo = capturePromoCode(window.location.search) ?? getStoredPromoCode() ?? undefined;
      const answer = await apiClient.register(email, password, name.trim(), true, promo);
      useAuthStore.getState().setUser(answer.user ?? null);
      if (answer.promo_applied) {
        clearPromoCode();
        usePromoStore.getState().showPromo(answer.promo_applied);
      }
      navigate("/app");
    } catch (error) {
      setMessage((error instanceof Error && error.message) || t("register.failed"));
    } finally {
      setBusy(false);
    }
  };

  // One consent for both ways of signing up: the box ticked above "Create account" also covers the
  // providers below it, which ask for it when it is not ticked.
  const consented = () => {
    if (accepted) return true;
    setMessage(t("register.mustAcceptTerms"));
    return false;
  };

  return (
    <AuthCard title={t("register.title")} subtitle={t("register.subtitle")} error={message}>
      <form onSubmit={submit} noValidate>
        <label>
          {t("register.emailLabel")}
          <input
            type="email"
            required
            value={email}
            placeholder={t("login.emailPlaceholder")}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label>
          {t("register.passwordLabel")}
          <input
            type="password"
            required
            value={password}
            placeholder={t("register.passwordPlaceholder")}
            onChange={(e) => setPassword(e.target.value)}
          />
          <small>{t("register.passwordHint")}</small>
        </label>
        <label>
          <span>
            {t("register.nameLabel")} <small>{t("register.nameOptional")}</small>
          </span>
          <input
            type="text"
            value={name}
            placeholder={t("register.namePlaceholder")}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <label className="checkbox">
          <input
            type="checkbox"
            checked={accepted}
            onChange={(e) => {
              setAccepted(e.target.checked);
              if (e.target.checked) setMessage(null);
            }}
          />
          <span>
            <TermsText i18nKey="register.acceptTerms" />
          </span>
        </label>
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? t("register.creatingAccount") : t("register.createAccount")}
        </button>
      </form>
      {providers && <div className="divider">{t("common:or")}</div>}
      <OAuthButtons
        label={t("register.signUp")}
        captionKey="oauth.signUpWith"
        onAvailabilityChange={onAvailability}
        beforeStart={consented}
      />
      <div className="auth-footer">
        <span>
          {t("register.alreadyHaveAccount")} <Link to="/login">{t("register.signIn")}</Link>
        </span>
      </div>
    </AuthCard>
  );
}
