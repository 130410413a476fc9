// Texts of the "editor" namespace in English, French and German.
export default {
  en: {
    untitled: "Untitled",
  },
  fr: {
    untitled: "Sans titre",
  },
  de: {
    untitled: "Ohne Titel",
  },
};
