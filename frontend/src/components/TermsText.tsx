// Renders a text whose <terms> and <privacy> parts are links, as React elements (never as HTML).
import { Trans } from "react-i18next";
import { PRIVACY_URL, TERMS_URL } from "../lib/siteUrl";

export function TermsText({ i18nKey }: { i18nKey: "register.acceptTerms" | "register.oauthTerms" }) {
  return (
    <Trans
      ns="auth"
      i18nKey={i18nKey}
      components={{
        terms: <a href={TERMS_URL} target="_blank" rel="noopener noreferrer" />,
        privacy: <a href={PRIVACY_URL} target="_blank" rel="noopener noreferrer" />,
      }}
    />
  );
}
