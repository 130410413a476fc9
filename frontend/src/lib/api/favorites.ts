// The user's favourite pages.
import { type Transport } from "./transport";
import type { FavoriteRecord } from "./types";

/** The favourite operations. */
export function favoriteOperations(t: Transport) {
  return {
    listFavorites(): Promise<FavoriteRecord[]> {
      return t.request<FavoriteRecord[]>("/api/v1/favorites");
    },
    addFavorite(pageId: string): Promise<FavoriteRecord> {
      return t.json<FavoriteRecord>("POST", `/api/v1/pages/${pageId}/favorite`);
    },
    removeFavorite(pageId: string): Promise<void> {
      return t.json<void>("DELETE", `/api/v1/pages/${pageId}/favorite`);
    },
  };
}
