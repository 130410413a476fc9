// Unit tests render screens without their routes, so every language's texts are in i18next from the
// start here; the page itself loads them a language and a namespace at a time (i18n/index.ts).
import { initI18n, resources } from "../i18n";

const i18n = initI18n();
for (const [language, namespaces] of Object.entries(resources)) {
  for (const [ns, texts] of Object.entries(namespaces)) i18n.addResourceBundle(language, ns, texts, true, true);
}
// The language i18next resolves to, now that it has texts (as the page's start does).
void i18n.changeLanguage(i18n.language);
