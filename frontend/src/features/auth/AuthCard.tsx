// The card that the pages reached without signing in share: the logo, a title, an optional subtitle, the
// form's error sentence and the page's content; and the outcome panel that replaces a form once it is done or cannot go on.
import type { ReactNode } from "react";
import { CircleAlert, CircleCheck, MailCheck } from "lucide-react";
import { Logo } from "../../components/Logo";
import "./account.css";

export function AuthCard({
  title,
  subtitle,
  error,
  logo = "/logo-small.png",
  children,
}: {
  title?: string;
  subtitle?: ReactNode;
  error?: string | null;
  logo?: string;
  children: ReactNode;
}) {
  return (
    <div className="auth-page">
      <div className="auth-card">
        <Logo src={logo} className="auth-logo" />
        {title && <h1>{title}</h1>}
        {subtitle && <p className="auth-subtitle">{subtitle}</p>}
        {error && (
          <div className="form-error" role="alert">
            {error}
          </div>
        )}
        {children}
      </div>
    </div>
  );
}

const ICONS = { success: CircleCheck, error: CircleAlert, mail: MailCheck };

/** A finished state: an icon, a heading, a sentence and the ways on. */
export function Outcome({
  kind,
  title,
  children,
  actions,
}: {
  kind: keyof typeof ICONS;
  title: string;
  children: ReactNode;
  actions?: ReactNode;
}) {
  const Icon = ICONS[kind];
  return (
    <div className={`auth-outcome auth-outcome-${kind}`} role={kind === "error" ? "alert" : "status"}>
      <span className="auth-outcome-icon" aria-hidden="true">
        <Icon size={22} />
      </span>
      <h2>{title}</h2>
      <div className="auth-outcome-text">{children}</div>
      {actions && <div className="auth-actions">{actions}</div>}
    </div>
  );
}
