// The password-reset request, the new-password form and the e-mail confirmation: the pages that the
// links of the service's e-mails open. Each shows a sentence the user understands when it fails (the
// raw error goes to the console) and the way on: a new link, sign-in, or the application.
import { useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { apiClient } from "../../apiClient";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import { HttpError } from "../../lib/api/errors";
import { userError } from "../../lib/userError";
import { useAuthStore } from "../../stores";
import { AuthCard, Outcome } from "./AuthCard";
import { queryKeys } from "../../lib/queryKeys";

const MIN_PASSWORD_LENGTH = 8;

/** True when the server refused the link itself (unknown, spent or expired), not the request. */
function linkRefused(error: unknown): boolean {
  return error instanceof HttpError && [400, 404, 410].includes(error.status);
}

export function ForgotPasswordPage() {
  const { t } = useTranslation("auth");
  const [email, setEmail] = useState("");
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      await apiClient.forgotPassword(email.trim());
      setSentTo(email.trim());
    } catch (failure) {
      setError(userError(t, failure, "[ForgotPasswordPage]"));
    } finally {
      setBusy(false);
    }
  };

  if (sentTo !== null)
    return (
      <AuthCard>
        <Outcome
          kind="mail"
          title={t("forgot.sentTitle")}
          actions={
            <>
              <Link className="button primary" to="/login">
                {t("forgot.backToSignIn")}
              </Link>
              <button type="button" className="button" onClick={() => setSentTo(null)}>
                {t("forgot.otherAddress")}
              </button>
            </>
          }
        >
          <p>{t("forgot.sent", { email: sentTo })}</p>
        </Outcome>
      </AuthCard>
    );

  return (
    <AuthCard title={t("forgot.title")} subtitle={t("forgot.subtitle")}>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <form onSubmit={submit}>
        <label>
          {t("login.emailLabel")}
          <input
            type="email"
            required
            autoFocus
            autoComplete="email"
            value={email}
            placeholder={t("login.emailPlaceholder")}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? t("forgot.sending") : t("forgot.submit")}
        </button>
      </form>
      <div className="auth-footer">
        <Link to="/login">{t("forgot.backToSignIn")}</Link>
      </div>
    </AuthCard>
  );
}

function NewLinkButton() {
  const { t } = useTranslation("auth");
  return (
    <Link className="button primary" to="/forgot-password">
      {t("reset.newLink")}
    </Link>
  );
}

/** The sentence for a failed password reset, and whether asking for a new link is the way on. */
function resetFailure(t: TFunction, error: unknown): { message: string; newLink: boolean } {
  if (error instanceof HttpError && (error.status === 404 || error.status === 410))
    return { message: t("reset.invalidLink"), newLink: true };
  // A 400 carries the server's own sentence (a spent link, a password it refuses).
  if (linkRefused(error)) return { message: userError(t, error, "[ResetPasswordPage]"), newLink: true };
  return { message: userError(t, error, "[ResetPasswordPage]"), newLink: false };
}

export function ResetPasswordPage() {
  const { t } = useTranslation("auth");
  const [params] = useSearchParams();
  const token = params.get("token") ?? "";
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [failure, setFailure] = useState<{ message: string; newLink: boolean } | null>(null);
  const [done, setDone] = useState(false);
  const [busy, setBusy] = useState(false);

  if (!token)
    return (
      <AuthCard>
        <Outcome kind="error" title={t("reset.title")} actions={<NewLinkButton />}>
          <p>{t("reset.missingToken")}</p>
        </Outcome>
      </AuthCard>
    );

  if (done)
    return (
      <AuthCard>
        <Outcome
          kind="success"
          title={t("reset.doneTitle")}
          actions={
            <Link className="button primary" to="/login">
              {t("reset.signIn")}
            </Link>
          }
        >
          <p>{t("reset.done")}</p>
        </Outcome>
      </AuthCard>
    );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password.length < MIN_PASSWORD_LENGTH)
      return setFailure({ message: t("register.passwordTooShort"), newLink: false });
    if (password !== confirm) return setFailure({ message: t("reset.mismatch"), newLink: false });
    setFailure(null);
    setBusy(true);
    try {
      await apiClient.resetPassword(token, password);
      setDone(true);
    } catch (error) {
      setFailure(resetFailure(t, error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthCard title={t("reset.title")} subtitle={t("reset.subtitle")}>
      {failure && (
        <div className="form-error" role="alert">
          {failure.message}
          {failure.newLink && (
            <>
              {" "}
              <Link to="/forgot-password">{t("reset.newLink")}</Link>
            </>
          )}
        </div>
      )}
      <form onSubmit={submit} noValidate>
        <label>
          {t("reset.newPassword")}
          <input
            type="password"
            autoFocus
            autoComplete="new-password"
            aria-describedby="new-password-hint"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
        <p id="new-password-hint" className="field-hint">
          {t("register.passwordHint")}
        </p>
        <label>
          {t("reset.confirmPassword")}
          <input
            type="password"
            autoComplete="new-password"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </label>
        <button type="submit" className="button primary" disabled={busy}>
          {busy ? t("reset.saving") : t("reset.submit")}
        </button>
      </form>
      <div className="auth-footer">
        <Link to="/login">{t("forgot.backToSignIn")}</Link>
      </div>
    </AuthCard>
  );
}

export function VerifyEmailPage() {
  const { t } = useTranslation("auth");
  const [params] = useSearchParams();
  const token = params.get("token") ?? "";
  const user = useAuthStore((s) => s.user);
  const [resent, setResent] = useState<string | null>(null);
  const [resending, setResending] = useState(false);
  // One confirmation per link, also when the page renders twice.
  const verification = useQuery({
    queryKey: queryKeys.verifyEmail(token),
    queryFn: () => apiClient.verifyEmail(token).then(() => true),
    enabled: token !== "",
    retry: false,
    staleTime: Infinity,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });

  const onward = user ? (
    <Link className="button primary" to="/app">
      {t("verify.continue")}
    </Link>
  ) : (
    <Link className="button primary" to="/login">
      {t("verify.signIn")}
    </Link>
  );

  if (!token)
    return (
      <AuthCard>
        <Outcome kind="error" title={t("verify.title")} actions={onward}>
          <p>{t("verify.missingToken")}</p>
        </Outcome>
      </AuthCard>
    );

  if (verification.isPending)
    return (
      <AuthCard title={t("verify.title")}>
        <p className="muted" role="status">
          {t("verify.working")}
        </p>
        <LoadingSpinner />
      </AuthCard>
    );

  if (verification.isSuccess)
    return (
      <AuthCard>
        <Outcome kind="success" title={t("verify.doneTitle")} actions={onward}>
          <p>{t("verify.done")}</p>
        </Outcome>
      </AuthCard>
    );

  const refused = linkRefused(verification.error);
  const resend = async () => {
    setResending(true);
    try {
      await apiClient.resendVerificationEmail();
      setResent(t("verify.resent", { email: user?.email ?? "" }));
    } catch (error) {
      setResent(userError(t, error, "[VerifyEmailPage]"));
    } finally {
      setResending(false);
    }
  };
  return (
    <AuthCard>
      <Outcome
        kind="error"
        title={t("verify.title")}
        actions={
          refused ? (
            <>
              {user && !resent && (
                <button type="button" className="button primary" disabled={resending} onClick={resend}>
                  {resending ? t("verify.resending") : t("verify.resend")}
                </button>
              )}
              {onward}
            </>
          ) : (
            <button type="button" className="button primary" onClick={() => void verification.refetch()}>
              {t("common:retry")}
            </button>
          )
        }
      >
        <p>{refused ? t("verify.failed") : userError(t, verification.error, "[VerifyEmailPage]")}</p>
        {resent && <p>{resent}</p>}
      </Outcome>
    </AuthCard>
  );
}

export default ForgotPasswordPage;
