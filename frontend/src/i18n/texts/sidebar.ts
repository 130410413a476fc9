// Texts of the "sidebar" namespace in English, French and German.
export default {
  en: {},
  fr: {},
  de: {},
};
