// Texts of the "database" namespace in English, French and German.
export default {
  en: {},
  fr: {},
  de: {},
};
