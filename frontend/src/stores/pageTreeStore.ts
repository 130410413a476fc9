// Which branches of the page tree the user opened, remembered per page across restarts (local storage
// "tm-page-tree").
import { create } from "zustand";
import { persist } from "zustand/middleware";

interface PageTreeState {
  /** Ids of the expanded pages. */
  expanded: Record<string, true>;
  isExpanded(id: string): boolean;
  setExpanded(id: string, open: boolean): void;
  toggle(id: string): void;
  /** Opens every given page (the parents of the page on screen, the parent of a new child). */
  expandAll(ids: string[]): void;
}

export const usePageTreeStore = create<PageTreeState>()(
  persist(
    (set, get) => ({
      expanded: {},
      isExpanded: (id) => get().expanded[id] === true,
      setExpanded: (id, open) => {
        if (get().isExpanded(id) === open) return;
        const expanded = { ...get().expanded };
        if (open) expanded[id] = true;
        else delete expanded[id];
        set({ expanded });
      },
      toggle: (id) => get().setExpanded(id, !get().isExpanded(id)),
      expandAll: (ids) => {
        const missing = ids.filter((id) => !get().isExpanded(id));
        if (missing.length === 0) return;
        const expanded = { ...get().expanded };
        for (const id of missing) expanded[id] = true;
        set({ expanded });
      },
    }),
    { name: "tm-page-tree", partialize: (s) => ({ expanded: s.expanded }) },
  ),
);
