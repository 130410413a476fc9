// The one confirmation dialog of the application: `confirmAction` shows it and resolves true when the
// user confirms, false when they cancel (button, Escape or a click beside the dialog). A second request
// while one is open cancels the first.
import { create } from "zustand";

export interface ConfirmRequest {
  title: string;
  message: string;
  /** Further lines under the message (e.g. what is lost). */
  details?: string[];
  confirmLabel: string;
  cancelLabel: string;
  /** A destructive action: the confirm button is drawn in red. */
  danger?: boolean;
}

interface ConfirmState {
  request: (ConfirmRequest & { resolve(ok: boolean): void }) | null;
  ask(request: ConfirmRequest): Promise<boolean>;
  answer(ok: boolean): void;
}

export const useConfirmStore = create<ConfirmState>((set, get) => ({
  request: null,
  ask: (request) =>
    new Promise<boolean>((resolve) => {
      get().request?.resolve(false);
      set({ request: { ...request, resolve } });
    }),
  answer: (ok) => {
    const request = get().request;
    if (!request) return;
    set({ request: null });
    request.resolve(ok);
  },
}));

export const confirmAction = (request: ConfirmRequest) => useConfirmStore.getState().ask(request);
