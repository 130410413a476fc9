import i18n from "i18next";

/** The language sent as `locale` with registration and provider sign-ins. */
export function resolveLocale(): string {
  return i18n.resolvedLanguage || i18n.language || "en";
}
