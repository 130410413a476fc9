// Texts of the "editor" namespace in English, French and German: the page screen.
export default {
  en: {
    untitled: "Untitled",
    title: "Page title",
    emptyBody: "This page is empty.",
    unavailable: "This page can't be shown",
    backHome: "Back to home",
    breadcrumbs: "Page location",
    icon: { add: "Add icon", change: "Change icon", choose: "Choose an icon", remove: "Remove icon" },
    width: { label: "Page width", sm: "Narrow", md: "Medium", lg: "Wide", full: "Full width" },
  },
  fr: {
    untitled: "Sans titre",
    title: "Titre de la page",
    emptyBody: "Cette page est vide.",
    unavailable: "Impossible d'afficher cette page",
    backHome: "Retour à l'accueil",
    breadcrumbs: "Emplacement de la page",
    icon: { add: "Ajouter une icône", change: "Changer l'icône", choose: "Choisir une icône", remove: "Retirer l'icône" },
    width: { label: "Largeur de la page", sm: "Étroite", md: "Moyenne", lg: "Large", full: "Pleine largeur" },
  },
  de: {
    untitled: "Ohne Titel",
    title: "Seitentitel",
    emptyBody: "Diese Seite ist leer.",
    unavailable: "Diese Seite kann nicht angezeigt werden",
    backHome: "Zurück zur Startseite",
    breadcrumbs: "Ort der Seite",
    icon: { add: "Symbol hinzufügen", change: "Symbol ändern", choose: "Symbol wählen", remove: "Symbol entfernen" },
    width: { label: "Seitenbreite", sm: "Schmal", md: "Mittel", lg: "Breit", full: "Volle Breite" },
  },
};
