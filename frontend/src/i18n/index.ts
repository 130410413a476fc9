// Translations: English (fallback), French and German, matched by their first subtag. Interpolated
// values are not escaped (React renders every text as text, so nothing here is ever parsed as HTML).
//
// Only the texts of the language shown are loaded, each namespace when something first needs it: the
// shell's ("common") before the first paint, a screen's with its route (`withTexts`), and on a switch
// every namespace already in use, in the new language, before the screens change to it
// (`switchLanguage`). Each load adds its bundle to i18next (addResourceBundle).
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
export const NAMESPACES = [
  "common",
  "auth",
  "sidebar",
  "search",
  "settings",
  "editor",
  "database",
  "files",
  "admin",
] as const;
export type Namespace = (typeof NAMESPACES)[number];

export const LANGUAGES = ["en", "fr", "de"] as const;
export type Language = (typeof LANGUAGES)[number];

// Each file under texts/ holds one namespace in the three languages; the sync status texts are the
// "syncStatus" entries of the common namespace.
type Texts = Record<string, unknown>;
type TextsOf = Record<Language, Texts>;
const namespaces: Record<Namespace, TextsOf> = {
  common,
  auth,
  sidebar,
  search,
  settings,
  editor,
  database,
  files,
  admin,
};

function resourcesOf(language: Language): Record<Namespace, Texts> {
  const out = {} as Record<Namespace, Texts>;
  for (const name of NAMESPACES) out[name] = namespaces[name][language];
  out.common = { ...common[language], syncStatus: (syncStatus as TextsOf)[language] };
  return out;
}

/** Every text of every language at once, for checks over the translations (the page never loads this). */
export const resources = /* @__PURE__ */ (() => ({
  en: resourcesOf("en"),
  fr: resourcesOf("fr"),
  de: resourcesOf("de"),
}))();

// One language's part of one texts file, as its own chunk ("?lang=" picks the part at build time).
type Importers = Record<string, () => Promise<{ default: Texts }>>;
const importers: Record<Language, Importers> = {
  en: import.meta.glob<{ default: Texts }>("./texts/*.ts", { query: { lang: "en" } }),
  fr: import.meta.glob<{ default: Texts }>("./texts/*.ts", { query: { lang: "fr" } }),
  de: import.meta.glob<{ default: Texts }>("./texts/*.ts", { query: { lang: "de" } }),
};

export interface TextLoader {
  /** Loads the namespaces in the language shown (and in the one being switched to), once each. */
  loadTexts(names: readonly Namespace[]): Promise<void>;
  /** Loads every namespace in use in `language`, then shows it. */
  switchLanguage(language: string): Promise<void>;
  /** The supported language the page shows, or would show once its texts are in. */
  language(): Language;
}

export function createTextLoader(instance: typeof i18n, files: Record<Language, Importers> = importers): TextLoader {
  const bundles = new Map<string, Promise<void>>();
  const inUse = new Set<Namespace>(["common"]);
  let pending: Language | null = null;

  const supported = (code: string | undefined): Language | null => {
    const base = (code ?? "").toLowerCase().split("-")[0];
    return (LANGUAGES as readonly string[]).includes(base) ? (base as Language) : null;
  };
  const language = (): Language => supported(instance.languages?.[0]) ?? supported(instance.language) ?? "en";

  const read = async (lng: Language, file: string): Promise<Texts> => {
    const importer = files[lng][`./texts/${file}.ts`];
    if (!importer) throw new Error(`no texts file ${file}`);
    return (await importer()).default;
  };

  const load = (lng: Language, ns: Namespace): Promise<void> => {
    const key = `${lng}/${ns}`;
    let loading = bundles.get(key);
    if (!loading) {
      loading = (async () => {
        const [texts, status] = await Promise.all([read(lng, ns), ns === "common" ? read(lng, "syncStatus") : null]);
        instance.addResourceBundle(lng, ns, status ? { ...texts, syncStatus: status } : texts, true, true);
      })();
      // A failed load (a chunk that did not come) may be tried again.
      loading.catch(() => bundles.delete(key));
      bundles.set(key, loading);
    }
    return loading;
  };

  const loadTexts = async (names: readonly Namespace[]): Promise<void> => {
    for (const ns of names) inUse.add(ns);
    const languages = new Set<Language>([language()]);
    if (pending) languages.add(pending);
    await Promise.all([...languages].flatMap((lng) => names.map((ns) => load(lng, ns))));
  };

  let switches = 0;
  const switchLanguage = async (code: string): Promise<void> => {
    const lng = supported(code) ?? "en";
    const ticket = ++switches;
    pending = lng;
    try {
      await Promise.all([...inUse].map((ns) => load(lng, ns)));
    } catch (error) {
      if (ticket === switches) pending = null;
      throw error;
    }
    // The latest switch decides.
    if (ticket !== switches) return;
    pending = null;
    await instance.changeLanguage(lng);
  };

  return { loadTexts, switchLanguage, language };
}

let loader: TextLoader | null = null;

/** Sets up i18next without texts; the language's shell texts come with `loadStartTexts`. */
export function initI18n(): typeof i18n {
  if (i18n.isInitialized) return i18n;
  void i18n
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      ns: [...NAMESPACES],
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
      // Screens re-render when texts arrive (a language switch adds its bundles before it changes).
      react: { useSuspense: false, bindI18nStore: "added" },
    });
  return i18n;
}

function textLoader(): TextLoader {
  loader ??= createTextLoader(initI18n());
  return loader;
}

/** The shell's texts in the detected language; the first paint waits for them. */
export async function loadStartTexts(): Promise<void> {
  const texts = textLoader();
  await texts.loadTexts(["common"]);
  // The language's name as i18next resolves it, now that it has texts.
  await i18n.changeLanguage(texts.language());
}

export function loadTexts(names: readonly Namespace[]): Promise<void> {
  return textLoader().loadTexts(names);
}

/** A screen's module together with its texts: its route shows the spinner until both are in. */
export function withTexts<T>(names: readonly Namespace[], load: () => Promise<T>): Promise<T> {
  return Promise.all([load(), loadTexts(names)]).then(([module]) => module);
}

export function switchLanguage(language: string): Promise<void> {
  return textLoader().switchLanguage(language);
}

export default i18n;
