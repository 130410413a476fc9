// Page and favorite edits of the stand-in that the workspace screens use offline, and the queue count
// asked before signing out; each plays its native command (the local row and its queue entry).
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ db, table, queue, enqueue, noRow }) => ({
  // A page made on this device starts at position 0, width "lg", as the native command writes it.
  create_page_locally: (a) => {
    const now = new Date().toISOString();
    const page = {
      id: a.page_id,
      workspace_id: a.workspace_id,
      parent_id: a.parent_id,
      title: a.title,
      icon: a.icon,
      cover_image: "",
      content: null,
      position: 0,
      page_type: "document",
      page_width: "lg",
      page_font: "default",
      created_by: a.created_by,
      created_at: now,
      updated_at: now,
      locked_by: null,
      locked_at: null,
      locked_by_name: null,
      has_collab_doc: false,
      dirty: true,
    };
    table("pages")[page.id] = page;
    enqueue("createPage", "page", page.id, { icon: a.icon, parent_id: a.parent_id, title: a.title, workspace_id: a.workspace_id });
    return page;
  },
  update_page_locally: ({ page_id, params }) => {
    const page = table("pages")[page_id];
    if (!page) return noRow();
    const { content: _content, clear_parent, ...fields } = params;
    Object.assign(page, fields, { updated_at: new Date().toISOString(), dirty: true });
    if (clear_parent) page.parent_id = null;
    const payload = { ...fields };
    if (clear_parent !== undefined) payload.clear_parent = clear_parent;
    enqueue("updatePage", "page", page_id, payload);
    return page;
  },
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
  get_sync_queue_count: () => queue().filter((e) => e.status === "pending").length,
}));
