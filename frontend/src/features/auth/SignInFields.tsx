// The e-mail and password fields of a password sign-in, and the links beside it (forgotten password,
// new account); the sign-in page and the invitation's sign-in share them.
import { Link } from "react-router";
import { useTranslation } from "react-i18next";

export function SignInFields({
  email,
  password,
  onEmail,
  onPassword,
  focus = "email",
}: {
  email: string;
  password: string;
  onEmail(value: string): void;
  onPassword(value: string): void;
  focus?: "email" | "password";
}) {
  const { t } = useTranslation("auth");
  return (
    <>
      <label>
        {t("login.emailLabel")}
        <input
          type="email"
          required
          autoFocus={focus === "email"}
          autoComplete="email"
          value={email}
          placeholder={t("login.emailPlaceholder")}
          onChange={(e) => onEmail(e.target.value)}
        />
      </label>
      <label>
        {t("login.passwordLabel")}
        <input
          type="password"
          required
          autoFocus={focus === "password"}
          autoComplete="current-password"
          value={password}
          placeholder={t("login.passwordPlaceholder")}
          onChange={(e) => onPassword(e.target.value)}
        />
      </label>
    </>
  );
}

export function SignInLinks() {
  const { t } = useTranslation("auth");
  return (
    <div className="auth-footer">
      <Link to="/forgot-password">{t("login.forgotPassword")}</Link>
      <div>
        {t("login.noAccount")} <Link to="/register">{t("login.createOne")}</Link>
      </div>
    </div>
  );
}
