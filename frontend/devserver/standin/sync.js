// The bridge stand-in's sync queue commands beyond listing and deleting: failure marks, retries (a forced
// retry drops the payload's base_updated_at), discards (a discarded creation takes its local entity with
// it), and entries queued by the front end. They behave as the native commands do.
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ db, table, queue, enqueue, save }) => {
  const MAX_TRANSIENT_RETRIES = 5;
  const DISCARD_CREATE_OPERATIONS = new Set([
    "createPage",
    "createDatabase",
    "createRow",
    "createProperty",
    "createView",
    "addFavorite",
  ]);
  const entryOf = (id) => queue().find((e) => e.id === id) || null;

  // The local row of an entity; for a database its page goes too, and its properties, views and rows.
  const deleteLocalEntity = (type, id) => {
    if (type === "page") delete table("pages")[id];
    if (type === "database") {
      const database = table("databases")[id];
      if (database) delete table("pages")[database.page_id];
      delete table("databases")[id];
      for (const name of ["database_properties", "database_views", "database_rows"])
        for (const [key, child] of Object.entries(table(name))) if (child.database_id === id) delete table(name)[key];
    }
    if (type === "row") delete table("database_rows")[id];
    if (type === "property") delete table("database_properties")[id];
    if (type === "view") delete table("database_views")[id];
    if (type === "favorite") db().favorites = (db().favorites || []).filter((f) => f.id !== id);
  };

  return {
    get_sync_queue_count: () => queue().filter((e) => e.status === "pending").length,
    mark_sync_entry_failed: ({ entry_id, error, kind }) => {
      const entry = entryOf(entry_id);
      if (!entry) return null;
      entry.retries += 1;
      entry.last_error = error;
      if (kind === "conflict") entry.status = "conflict";
      else if (kind !== "transient" || entry.retries >= MAX_TRANSIENT_RETRIES) entry.status = "failed";
      return null;
    },
    retry_sync_entry: ({ entry_id, force }) => {
      if (typeof force !== "boolean")
        return Promise.reject("invalid args `force` for command `retry_sync_entry`: missing required key force");
      const entry = entryOf(entry_id);
      if (!entry) return null;
      if (force) {
        try {
          const payload = JSON.parse(entry.payload);
          if (payload && typeof payload === "object" && !Array.isArray(payload)) {
            delete payload.base_updated_at;
            entry.payload = JSON.stringify(payload);
          }
        } catch {
          // a payload that is not JSON stays as it is
        }
      }
      Object.assign(entry, { status: "pending", retries: 0, last_error: null });
      return null;
    },
    discard_sync_entry: ({ entry_id }) => {
      const entry = entryOf(entry_id);
      if (!entry) return null;
      db().queue = queue().filter((e) => e !== entry);
      if (DISCARD_CREATE_OPERATIONS.has(entry.operation)) deleteLocalEntity(entry.entity_type, entry.entity_id);
      save();
      return null;
    },
    enqueue_sync_entry: ({ operation, entity_type, entity_id, payload }) =>
      enqueue(operation, entity_type, entity_id, payload).id,
  };
});
