// Texts of the "admin" namespace in English, French and German.
export default {
  en: {
    eyebrow: "Workspace service",
    title: "Administration",
    description: "Figures of the whole service, for administrators.",
    stats: "Statistics",
    noStats: "The service reports no figures.",
    figures: {
      users: "Users",
      workspaces: "Workspaces",
      pages: "Pages",
      databases: "Databases",
      files: "Files",
      storage_bytes: "Storage used",
    },
  },
  fr: {
    eyebrow: "Service d'espaces de travail",
    title: "Administration",
    description: "Les chiffres de l'ensemble du service, pour les administrateurs.",
    stats: "Statistiques",
    noStats: "Le service ne communique aucun chiffre.",
    figures: {
      users: "Utilisateurs",
      workspaces: "Espaces de travail",
      pages: "Pages",
      databases: "Bases de données",
      files: "Fichiers",
      storage_bytes: "Stockage utilisé",
    },
  },
  de: {
    eyebrow: "Arbeitsbereich-Dienst",
    title: "Verwaltung",
    description: "Kennzahlen des gesamten Dienstes, für Administratoren.",
    stats: "Statistik",
    noStats: "Der Dienst meldet keine Kennzahlen.",
    figures: {
      users: "Benutzer",
      workspaces: "Arbeitsbereiche",
      pages: "Seiten",
      databases: "Datenbanken",
      files: "Dateien",
      storage_bytes: "Belegter Speicher",
    },
  },
};
