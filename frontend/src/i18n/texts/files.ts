// Texts of the "files" namespace in English, French and German.
export default {
  en: {
    title: "Files",
    used: "Storage used: {{bytes}} bytes",
  },
  fr: {
    title: "Fichiers",
    used: "Stockage utilisé : {{bytes}} octets",
  },
  de: {
    title: "Dateien",
    used: "Belegter Speicher: {{bytes}} Bytes",
  },
};
