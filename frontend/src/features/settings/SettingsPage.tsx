import { useTranslation } from "react-i18next";
import { useAuthStore, useLayoutStore } from "../../stores";
import { LANGUAGE_KEY } from "../../i18n";
import type { Theme } from "../../stores/layoutStore";

export default function SettingsPage() {
  const { t, i18n } = useTranslation("settings");
  const user = useAuthStore((s) => s.user);
  const theme = useLayoutStore((s) => s.theme);
  const setTheme = useLayoutStore((s) => s.setTheme);
  return (
    <section className="screen">
      <h1>{t("title")}</h1>
      <h2>{t("profile")}</h2>
      <p>{user?.name}</p>
      <p className="muted">{user?.email}</p>
      <label>
        {t("language")}
        <select
          value={i18n.resolvedLanguage}
          onChange={(e) => {
            localStorage.setItem(LANGUAGE_KEY, e.target.value);
            void i18n.changeLanguage(e.target.value);
          }}
        >
          <option value="en">English</option>
          <option value="fr">Français</option>
          <option value="de">Deutsch</option>
        </select>
      </label>
      <label>
        {t("theme")}
        <select value={theme} onChange={(e) => setTheme(e.target.value as Theme)}>
          {(["system", "light", "dark"] as const).map((value) => (
            <option key={value} value={value}>
              {t(`themes.${value}`)}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
