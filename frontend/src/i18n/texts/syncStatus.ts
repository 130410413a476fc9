// Texts of the sync status dot and panel (the "syncStatus" entries of the common namespace).
export default {
  en: {
    synced: "All synced",
    syncing: "{{count}} changes syncing...",
    offline: "Offline",
    offlineWithPending: "Offline ({{count}} pending)",
    error: "Sync error",
  },
  fr: {
    synced: "Tout est synchronisé",
    syncing: "{{count}} modifications en cours de synchronisation...",
    offline: "Hors ligne",
    offlineWithPending: "Hors ligne ({{count}} en attente)",
    error: "Erreur de synchronisation",
  },
  de: {
    synced: "Alles synchronisiert",
    syncing: "{{count}} Änderungen werden synchronisiert...",
    offline: "Offline",
    offlineWithPending: "Offline ({{count}} ausstehend)",
    error: "Synchronisierungsfehler",
  },
};
