// Texts of the "admin" namespace in English, French and German.
export default {
  en: {
    title: "Administration",
    stats: "Statistics",
  },
  fr: {
    title: "Administration",
    stats: "Statistiques",
  },
  de: {
    title: "Verwaltung",
    stats: "Statistik",
  },
};
