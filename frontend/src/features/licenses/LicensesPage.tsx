import { Link } from "react-router";
import { useTranslation } from "react-i18next";
import licenses from "virtual:licenses";

export default function LicensesPage() {
  const { t } = useTranslation("common");
  return (
    <section className="screen licenses-page">
      <Link to="/app">{t("back")}</Link>
      <h1>{t("nav.licenses")}</h1>
      {licenses.map((entry) => (
        <details key={entry.name}>
          <summary>
            {entry.name} {entry.version} — {entry.license}
          </summary>
          <pre>{entry.text}</pre>
        </details>
      ))}
    </section>
  );
}
