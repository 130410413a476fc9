// Translations: English (fallback), French and German, matched by their first subtag. Interpolated
// values are not escaped (React renders every text as text, so nothing here is ever parsed as HTML).
import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import admin from "./texts/admin";
import auth from "./texts/auth";
import common from "./texts/common";
import database from "./texts/database";
import editor from "./texts/editor";
import files from "./texts/files";
import search from "./texts/search";
import settings from "./texts/settings";
import sidebar from "./texts/sidebar";
import syncStatus from "./texts/syncStatus";

export const LANGUAGE_KEY = "tm_language";
export const NAMESPACES = ["common", "auth", "sidebar", "search", "settings", "editor", "database", "files", "admin"];

export const LANGUAGES = ["en", "fr", "de"] as const;
export type Language = (typeof LANGUAGES)[number];

// Each file under texts/ holds one namespace in the three languages; the sync status texts are the
// "syncStatus" entries of the common namespace.
const namespaces = { common, auth, sidebar, search, settings, editor, database, files, admin };

function resourcesOf(language: Language) {
  const out: Record<string, object> = {};
  for (const [name, texts] of Object.entries(namespaces)) out[name] = texts[language];
  out.common = { ...common[language], syncStatus: syncStatus[language] };
  return out;
}

export const resources = { en: resourcesOf("en"), fr: resourcesOf("fr"), de: resourcesOf("de") };

export function initI18n(): typeof i18n {
  if (i18n.isInitialized) return i18n;
  void i18n
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources,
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
