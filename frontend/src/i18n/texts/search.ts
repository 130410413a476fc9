// Texts of the "search" namespace in English, French and German.
export default {
  en: {},
  fr: {},
  de: {},
};
