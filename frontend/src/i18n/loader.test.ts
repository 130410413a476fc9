import { describe, expect, it } from "vitest";
import i18next from "i18next";
import { LANGUAGES, NAMESPACES, createTextLoader, resources, type Language } from "./index";

async function instanceIn(lng: string) {
  const instance = i18next.createInstance();
  await instance.init({
    lng,
    fallbackLng: "en",
    supportedLngs: [...LANGUAGES],
    nonExplicitSupportedLngs: true,
    load: "languageOnly",
    initAsync: false,
  });
  return instance;
}

const loadedBundles = (instance: ReturnType<typeof i18next.createInstance>) =>
  LANGUAGES.flatMap((lng) =>
    NAMESPACES.filter((ns) => instance.hasResourceBundle(lng, ns)).map((ns) => `${lng}/${ns}`),
  ).sort();

describe("texts loaded a language and a namespace at a time", () => {
  it("loads the asked namespaces in the language shown and nothing else", async () => {
    const instance = await instanceIn("fr-CA");
    const texts = createTextLoader(instance);
    expect(texts.language()).toBe("fr");
    await texts.loadTexts(["common", "auth"]);
    expect(loadedBundles(instance)).toEqual(["fr/auth", "fr/common"]);
    expect(instance.getFixedT("fr", "auth")("login.title")).toBe(
      (resources.fr.auth as { login: { title: string } }).login.title,
    );
  });

  it.each(LANGUAGES)("every %s text arrives as written, the sync status texts inside common", async (lng: Language) => {
    const instance = await instanceIn(lng);
    await createTextLoader(instance).loadTexts(NAMESPACES);
    for (const ns of NAMESPACES)
      expect(instance.getResourceBundle(lng, ns), `${lng}/${ns}`).toEqual(resources[lng][ns]);
    expect(loadedBundles(instance)).toEqual(NAMESPACES.map((ns) => `${lng}/${ns}`).sort());
  });

  it("a switch loads every namespace in use in the new language before the screens change to it", async () => {
    const instance = await instanceIn("en");
    const texts = createTextLoader(instance);
    await texts.loadTexts(["common", "settings"]);
    const seen: string[] = [];
    instance.on("languageChanged", (lng) =>
      seen.push(`${lng}: ${instance.hasResourceBundle(lng, "settings") && instance.hasResourceBundle(lng, "common")}`),
    );
    const switching = texts.switchLanguage("de");
    expect(instance.language).toBe("en");
    await switching;
    expect(seen).toEqual(["de: true"]);
    expect(instance.t("language", { ns: "settings" })).toBe(resources.de.settings.language);
    expect(loadedBundles(instance)).toEqual(["de/common", "de/settings", "en/common", "en/settings"]);
  });

  it("a screen asked for during a switch gets its texts in both languages; the last switch wins", async () => {
    const instance = await instanceIn("en");
    const texts = createTextLoader(instance);
    await texts.loadTexts(["common"]);
    const toFrench = texts.switchLanguage("fr");
    const screen = texts.loadTexts(["files"]);
    const toGerman = texts.switchLanguage("de-AT");
    await Promise.all([toFrench, screen, toGerman]);
    expect(instance.language).toBe("de");
    expect(instance.hasResourceBundle("en", "files")).toBe(true);
    expect(instance.hasResourceBundle("fr", "files")).toBe(true);
    expect(instance.hasResourceBundle("de", "files")).toBe(true);
  });

  it("an unknown language shows English", async () => {
    const instance = await instanceIn("es");
    const texts = createTextLoader(instance);
    expect(texts.language()).toBe("en");
    await texts.switchLanguage("pt");
    expect(instance.language).toBe("en");
    expect(loadedBundles(instance)).toEqual(["en/common"]);
  });
});
