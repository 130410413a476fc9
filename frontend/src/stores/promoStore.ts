import { create } from "zustand";
import type { PromoApplied } from "../lib/api/client";

interface PromoState {
  applied: PromoApplied | null;
  showPromo(applied: PromoApplied): void;
  dismissPromo(): void;
}

export const usePromoStore = create<PromoState>((set) => ({
  applied: null,
  showPromo: (applied) => set({ applied }),
  dismissPromo: () => set({ applied: null }),
}));
