// The workspaces of the signed-in user and the one on screen. The choice is remembered across restarts
// (local storage "tm-workspace"); sign-out empties both.
import { create } from "zustand";
import { persist } from "zustand/middleware";

export interface Workspace {
  id: string;
  name: string;
  slug?: string;
  role?: string;
}

interface WorkspaceState {
  workspaces: Workspace[];
  current: Workspace | null;
  setWorkspaces(list: Workspace[]): void;
  setCurrent(ws: Workspace | null): void;
}

export const useWorkspaceStore = create<WorkspaceState>()(
  persist(
    (set) => ({
      workspaces: [],
      current: null,
      setWorkspaces: (workspaces) => set({ workspaces }),
      setCurrent: (current) => set({ current }),
    }),
    { name: "tm-workspace", partialize: (s) => ({ current: s.current }) },
  ),
);
