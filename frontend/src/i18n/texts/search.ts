// Texts of the "search" namespace in English, French and German.
export default {
  en: {
    title: "Search pages",
    placeholder: "Search pages by title…",
    searching: "Searching",
    results: "Results",
    hint: "Type to find a page by its title.",
    noResults: "No page matches “{{query}}”.",
    offlineNote: "Offline: searching the pages kept on this device.",
  },
  fr: {
    title: "Rechercher des pages",
    placeholder: "Rechercher une page par son titre…",
    searching: "Recherche en cours",
    results: "Résultats",
    hint: "Tapez pour trouver une page par son titre.",
    noResults: "Aucune page ne correspond à « {{query}} ».",
    offlineNote: "Hors ligne : recherche parmi les pages gardées sur cet appareil.",
  },
  de: {
    title: "Seiten suchen",
    placeholder: "Seiten nach Titel suchen…",
    searching: "Suche läuft",
    results: "Ergebnisse",
    hint: "Tippen Sie, um eine Seite über ihren Titel zu finden.",
    noResults: "Keine Seite passt zu „{{query}}“.",
    offlineNote: "Offline: Es werden die auf diesem Gerät gespeicherten Seiten durchsucht.",
  },
};
