import { create } from "zustand";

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

export const useWorkspaceStore = create<WorkspaceState>((set) => ({
  workspaces: [],
  current: null,
  setWorkspaces: (workspaces) => set({ workspaces }),
  setCurrent: (current) => set({ current }),
}));
