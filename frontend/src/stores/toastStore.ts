// Toasts of the shell's toast area: each removed after its duration (4000 ms unless given).
import { create } from "zustand";

export interface ToastAction {
  label: string;
  onClick(): void;
}

export interface Toast {
  id: number;
  kind: "info" | "error";
  message: string;
  action?: ToastAction;
}

interface ToastState {
  toasts: Toast[];
  info(message: string, action?: ToastAction, duration?: number): number;
  error(message: string, duration?: number): number;
  remove(id: number): void;
}

let nextId = 1;

export const useToastStore = create<ToastState>((set, get) => {
  const add = (toast: Omit<Toast, "id">, duration = 4000) => {
    const id = nextId++;
    set({ toasts: [...get().toasts, { ...toast, id }] });
    setTimeout(() => get().remove(id), duration);
    return id;
  };
  return {
    toasts: [],
    info: (message, action, duration) => add({ kind: "info", message, action }, duration),
    error: (message, duration) => add({ kind: "error", message }, duration),
    remove: (id) => set({ toasts: get().toasts.filter((t) => t.id !== id) }),
  };
});

export const toast = {
  info: (message: string, action?: ToastAction, duration?: number) =>
    useToastStore.getState().info(message, action, duration),
  error: (message: string, duration?: number) => useToastStore.getState().error(message, duration),
};
