// Texts of the "settings" namespace in English, French and German.
export default {
  en: {
    title: "Settings",
    profile: "Profile",
    language: "Language",
    theme: "Theme",
    themes: {
      system: "System",
      light: "Light",
      dark: "Dark",
    },
  },
  fr: {
    title: "Paramètres",
    profile: "Profil",
    language: "Langue",
    theme: "Thème",
    themes: {
      system: "Système",
      light: "Clair",
      dark: "Sombre",
    },
  },
  de: {
    title: "Einstellungen",
    profile: "Profil",
    language: "Sprache",
    theme: "Design",
    themes: {
      system: "System",
      light: "Hell",
      dark: "Dunkel",
    },
  },
};
