// The user's layout preferences, persisted in local storage under "tm-layout" as {state, version}.
import { create } from "zustand";
import { persist } from "zustand/middleware";

export type Theme = "system" | "light" | "dark";

interface LayoutState {
  theme: Theme;
  spellcheck: boolean;
  sidebarCollapsed: boolean;
  pageWidth: string;
  confirmBeforeDelete: boolean;
  startWeekOnMonday: boolean;
  defaultPageWidth: string;
  showFeedbackButton: boolean;
  feedbackOpen: boolean;
  peekPageId: string | null;
  setTheme(theme: Theme): void;
  setSpellcheck(on: boolean): void;
  setSidebarCollapsed(on: boolean): void;
  setPageWidth(width: string): void;
  setConfirmBeforeDelete(on: boolean): void;
  setStartWeekOnMonday(on: boolean): void;
  setDefaultPageWidth(width: string): void;
}

export const useLayoutStore = create<LayoutState>()(
  persist(
    (set) => ({
      theme: "system",
      spellcheck: false,
      sidebarCollapsed: false,
      pageWidth: "lg",
      confirmBeforeDelete: true,
      startWeekOnMonday: false,
      defaultPageWidth: "lg",
      showFeedbackButton: true,
      feedbackOpen: false,
      peekPageId: null,
      setTheme: (theme) => set({ theme }),
      setSpellcheck: (spellcheck) => set({ spellcheck }),
      setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
      setPageWidth: (pageWidth) => set({ pageWidth }),
      setConfirmBeforeDelete: (confirmBeforeDelete) => set({ confirmBeforeDelete }),
      setStartWeekOnMonday: (startWeekOnMonday) => set({ startWeekOnMonday }),
      setDefaultPageWidth: (defaultPageWidth) => set({ defaultPageWidth }),
    }),
    {
      name: "tm-layout",
      partialize: (s) => ({
        theme: s.theme,
        spellcheck: s.spellcheck,
        sidebarCollapsed: s.sidebarCollapsed,
        pageWidth: s.pageWidth,
        confirmBeforeDelete: s.confirmBeforeDelete,
        startWeekOnMonday: s.startWeekOnMonday,
        defaultPageWidth: s.defaultPageWidth,
        showFeedbackButton: s.showFeedbackButton,
      }),
    },
  ),
);
