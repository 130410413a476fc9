// The password-reset request, the new-password form and the e-mail confirmation.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Link, useSearchParams } from "react-router";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../apiClient";

function Card({ title, children }: { title: string; children: React.ReactNode }) {
  const { t } = useTranslation("auth");
  return (
    <div className="auth-page">
      <div className="auth-card">
        <h1>{title}</h1>
        {children}
        <div className="auth-footer">
          <Link to="/login">{t("login.signIn")}</Link>
        </div>
      </div>
    </div>
  );
}

export function ForgotPasswordPage() {
  const { t } = useTranslation("auth");
  const [email, setEmail] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    apiClient
      .forgotPassword(email)
      .then(() => setStatus(t("forgot.sent")))
      .catch((e: Error) => setStatus(e.message));
  };
  return (
    <Card title={t("forgot.title")}>
      <form onSubmit={submit}>
        <label>
          {t("login.emailLabel")}
          <input type="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
        <button type="submit" className="button primary">
          {t("forgot.submit")}
        </button>
      </form>
      {status && <p role="status">{status}</p>}
    </Card>
  );
}

export function ResetPasswordPage() {
  const { t } = useTranslation("auth");
  const [params] = useSearchParams();
  const [password, setPassword] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    apiClient
      .resetPassword(params.get("token") ?? "", password)
      .then(() => setStatus(t("reset.done")))
      .catch((e: Error) => setStatus(e.message));
  };
  return (
    <Card title={t("reset.title")}>
      <form onSubmit={submit}>
        <label>
          {t("login.passwordLabel")}
          <input type="password" required minLength={8} value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        <button type="submit" className="button primary">
          {t("reset.submit")}
        </button>
      </form>
      {status && <p role="status">{status}</p>}
    </Card>
  );
}

export function VerifyEmailPage() {
  const { t } = useTranslation("auth");
  const [params] = useSearchParams();
  const [status, setStatus] = useState<string>(t("verify.working"));
  const ran = useRef(false);
  useEffect(() => {
    if (ran.current) return;
    ran.current = true;
    apiClient
      .verifyEmail(params.get("token") ?? "")
      .then(() => setStatus(t("verify.done")))
      .catch(() => setStatus(t("verify.failed")));
  }, [params, t]);
  return (
    <Card title={t("verify.title")}>
      <p role="status">{status}</p>
    </Card>
  );
}

export default ForgotPasswordPage;
