// Translations: English (fallback), French and German, matched by their first subtag. Interpolated
// values are not escaped (React renders every text as text, so nothing here is ever parsed as HTML).
import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import de from "./locales/de";
import en from "./locales/en";
import fr from "./locales/fr";

export const LANGUAGE_KEY = "tm_language";
export const NAMESPACES = ["common", "auth", "sidebar", "search", "settings", "editor", "database", "files", "admin"];

export function initI18n(): typeof i18n {
  if (i18n.isInitialized) return i18n;
  void i18n
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources: { en, fr, de },
      ns: NAMESPACES,
      defaultNS: "common",
      fallbackLng: "en",
      supportedLngs: ["en", "fr", "de"],
      nonExplicitSupportedLngs: true,
      load: "languageOnly",
      interpolation: { escapeValue: false },
      detection: {
        order: ["localStorage", "navigator"],
        lookupLocalStorage: LANGUAGE_KEY,
        caches: ["localStorage"],
      },
      initAsync: false,
      react: { useSuspense: false },
    });
  return i18n;
}

export default i18n;
