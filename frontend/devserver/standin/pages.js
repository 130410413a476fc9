// Page deletes and favorite edits of the stand-in that the workspace screens use offline; each plays its
// native command (the local row and its queue entry in one step).
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ db, table, enqueue }) => ({
  delete_page_locally: ({ page_id }) => {
    delete table("pages")[page_id];
    enqueue("deletePage", "page", page_id, {});
    return null;
  },
  add_favorite_locally: ({ favorite }) => {
    const state = db();
    state.favorites = (state.favorites || []).filter((f) => f.id !== favorite.id);
    const position = state.favorites.reduce((max, f) => Math.max(max, f.position || 0), 0) + 1;
    const stored = { ...favorite, position, created_at: new Date().toISOString() };
    state.favorites.push(stored);
    enqueue("addFavorite", "favorite", stored.id, { page_id: stored.page_id });
    return stored;
  },
  remove_favorite_locally: ({ page_id }) => {
    const state = db();
    const found = (state.favorites || []).find((f) => f.page_id === page_id);
    state.favorites = (state.favorites || []).filter((f) => f.page_id !== page_id);
    enqueue("removeFavorite", "favorite", found ? found.id : page_id, { page_id });
    return null;
  },
}));
