// The bridge stand-in's database commands: cached databases with their properties, views and rows, and
// the local edits that queue their changes. They behave as the native commands do: server copies never
// overwrite a dirty row, a replacement of a database's rows drops only its clean rows, rows and children
// need their database (else "FOREIGN KEY constraint failed"), a missing record answers "Query returned
// no rows", positions go one above the highest, and queue payloads are compact JSON with sorted keys.
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ table, enqueue, noRow, byPosition }) => {
  const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
  const foreignKey = () => Promise.reject("FOREIGN KEY constraint failed");
  const unique = (name) => Promise.reject(`UNIQUE constraint failed: ${name}.id`);
  const now = () => new Date().toISOString().replace("Z", "+00:00");
  const str = (v) => (typeof v === "string" ? v : "");
  const pos = (v) => (typeof v === "number" ? v : 0);
  const config = (v) => (v === undefined ? {} : v);

  // Objects with their keys in ascending order, as the native side writes the JSON it builds and stores.
  const sorted = (value) => {
    if (Array.isArray(value)) return value.map(sorted);
    if (!isObject(value)) return value;
    const out = {};
    for (const key of Object.keys(value).sort()) out[key] = sorted(value[key]);
    return out;
  };
  const queueEntry = (operation, type, id, payload) => enqueue(operation, type, id, JSON.stringify(sorted(payload)));

  const databases = () => table("databases");
  const properties = () => table("database_properties");
  const views = () => table("database_views");
  const rows = () => table("database_rows");
  // COALESCE(MAX(position), 0) + 1
  const nextPosition = (list) => (list.length ? Math.max(...list.map((item) => item.position)) : 0) + 1;
  const childrenOf = (t, databaseId) => Object.values(t).filter((c) => c.database_id === databaseId);

  const propertyRecord = (p) => ({
    id: p.id,
    database_id: p.database_id,
    name: p.name,
    type: p.type,
    config: p.config,
    position: p.position,
    created_at: p.created_at,
  });
  const viewRecord = (v) => ({
    id: v.id,
    database_id: v.database_id,
    name: v.name,
    type: v.type,
    config: v.config,
    position: v.position,
    created_by: v.created_by,
    created_at: v.created_at,
    updated_at: v.updated_at,
  });
  const rowRecord = (r) => ({
    id: r.id,
    database_id: r.database_id,
    cells: r.cells,
    position: r.position,
    created_by: r.created_by,
    created_at: r.created_at,
    updated_at: r.updated_at,
  });
  const databaseRecord = (d) => ({
    id: d.id,
    workspace_id: d.workspace_id,
    page_id: d.page_id,
    title: d.title,
    created_by: d.created_by,
    created_at: d.created_at,
    updated_at: d.updated_at,
    properties: childrenOf(properties(), d.id).sort(byPosition).map(propertyRecord),
    views: childrenOf(views(), d.id).sort(byPosition).map(viewRecord),
  });

  const upsertRow = (databaseId, row) => {
    if (!databases()[databaseId]) return false;
    const stored = rows()[row.id];
    if (stored && stored.dirty) return true;
    rows()[row.id] = {
      id: row.id,
      database_id: databaseId,
      cells: sorted(row.cells === undefined ? {} : row.cells),
      position: pos(row.position),
      created_by: str(row.created_by),
      created_at: str(row.created_at),
      updated_at: str(row.updated_at),
      dirty: false,
      server_updated_at: str(row.updated_at),
    };
    return true;
  };

  const byKey = (key, value) => {
    const found = Object.values(databases()).find((d) => d[key] === value);
    return found ? databaseRecord(found) : noRow();
  };

  return {
    cache_database: ({ database }) => {
      const d = database;
      const stored = databases()[d.id];
      databases()[d.id] = {
        ...(stored || {}),
        id: d.id,
        workspace_id: d.workspace_id,
        page_id: str(d.page_id),
        title: str(d.title),
        created_by: str(d.created_by),
        created_at: str(d.created_at),
        updated_at: str(d.updated_at),
      };
      for (const t of [properties(), views()]) for (const c of childrenOf(t, d.id)) delete t[c.id];
      for (const p of d.properties || [])
        properties()[p.id] = {
          ...propertyRecord(p),
          database_id: d.id,
          config: sorted(config(p.config)),
          position: pos(p.position),
        };
      for (const v of d.views || [])
        views()[v.id] = {
          ...viewRecord(v),
          database_id: d.id,
          config: sorted(config(v.config)),
          position: pos(v.position),
        };
      return null;
    },
    get_cached_databases: ({ workspace_id }) =>
      Object.values(databases())
        .filter((d) => d.workspace_id === workspace_id)
        .map(databaseRecord),
    get_cached_database: ({ database_id }) => byKey("id", database_id),
    get_cached_database_by_page: ({ page_id }) => byKey("page_id", page_id),

    cache_database_rows: ({ database_id, rows: list }) => {
      if (list.length > 0 && !databases()[database_id]) return foreignKey();
      for (const r of childrenOf(rows(), database_id)) if (!r.dirty) delete rows()[r.id];
      for (const row of list) upsertRow(database_id, row);
      return null;
    },
    cache_database_row: ({ database_id, row }) => (upsertRow(database_id, row) ? null : foreignKey()),
    get_cached_database_rows: ({ database_id }) => childrenOf(rows(), database_id).sort(byPosition).map(rowRecord),

    create_database_locally: (a) => {
      if (table("pages")[a.page_id]) return unique("pages");
      if (databases()[a.database_id]) return unique("databases");
      const at = now();
      const parentId = a.parent_id === undefined ? null : a.parent_id;
      table("pages")[a.page_id] = {
        id: a.page_id,
        workspace_id: a.workspace_id,
        parent_id: parentId,
        title: a.title,
        icon: "",
        cover_image: "",
        content: null,
        position: 0,
        page_type: "database",
        page_width: "lg",
        created_by: a.created_by,
        created_at: at,
        updated_at: at,
        dirty: true,
      };
      databases()[a.database_id] = {
        id: a.database_id,
        workspace_id: a.workspace_id,
        page_id: a.page_id,
        title: a.title,
        created_by: a.created_by,
        created_at: at,
        updated_at: at,
      };
      properties()[a.name_property_id] = {
        id: a.name_property_id,
        database_id: a.database_id,
        name: "Name",
        type: "text",
        config: {},
        position: 0,
        created_at: at,
      };
      views()[a.default_view_id] = {
        id: a.default_view_id,
        database_id: a.database_id,
        name: "Default view",
        type: "table",
        config: { filters: [], sorts: [], visible_properties: [a.name_property_id] },
        position: 0,
        created_by: a.created_by,
        created_at: at,
        updated_at: at,
      };
      queueEntry("createDatabase", "database", a.database_id, {
        default_view_id: a.default_view_id,
        name_property_id: a.name_property_id,
        page_id: a.page_id,
        parent_id: parentId,
        title: a.title,
        workspace_id: a.workspace_id,
      });
      return databaseRecord(databases()[a.database_id]);
    },

    create_row_locally: ({ row_id, database_id, cells, created_by }) => {
      if (rows()[row_id]) return unique("database_rows");
      if (!databases()[database_id]) return foreignKey();
      const at = now();
      rows()[row_id] = {
        id: row_id,
        database_id,
        cells: sorted(cells),
        position: nextPosition(childrenOf(rows(), database_id)),
        created_by,
        created_at: at,
        updated_at: at,
        dirty: true,
        server_updated_at: null,
      };
      queueEntry("createRow", "row", row_id, { cells, database_id });
      return rowRecord(rows()[row_id]);
    },
    update_row_locally: ({ database_id, row_id, cells, position }) => {
      const row = rows()[row_id];
      if (!row) return noRow();
      if (isObject(row.cells) && isObject(cells)) row.cells = sorted({ ...row.cells, ...cells });
      const given = typeof position === "number";
      if (given) row.position = position;
      row.updated_at = now();
      row.dirty = true;
      const payload = { cells, database_id };
      if (given) payload.position = position;
      if (typeof row.server_updated_at === "string") payload.base_updated_at = row.server_updated_at;
      queueEntry("updateRow", "row", row_id, payload);
      return rowRecord(row);
    },
    delete_row_locally: ({ database_id, row_id }) => {
      delete rows()[row_id];
      queueEntry("deleteRow", "row", row_id, { database_id });
      return null;
    },

    create_property_locally: ({ property_id, database_id, name, property_type, config: c }) => {
      if (properties()[property_id]) return unique("database_properties");
      if (!databases()[database_id]) return foreignKey();
      properties()[property_id] = {
        id: property_id,
        database_id,
        name,
        type: property_type,
        config: sorted(c),
        position: nextPosition(childrenOf(properties(), database_id)),
        created_at: now(),
      };
      queueEntry("createProperty", "property", property_id, { config: c, database_id, name, type: property_type });
      return propertyRecord(properties()[property_id]);
    },
    update_property_locally: ({ database_id, property_id, params }) => {
      const property = properties()[property_id];
      if (!property) return noRow();
      const present = {};
      if (typeof params.name === "string") property.name = present.name = params.name;
      if (typeof params.type === "string") property.type = present.type = params.type;
      if (params.config !== undefined && params.config !== null)
        property.config = present.config = sorted(params.config);
      queueEntry("updateProperty", "property", property_id, { database_id, params: present, property_id });
      return propertyRecord(property);
    },
    delete_property_locally: ({ database_id, property_id }) => {
      delete properties()[property_id];
      queueEntry("deleteProperty", "property", property_id, { database_id });
      return null;
    },

    create_view_locally: ({ view_id, database_id, name, view_type, config: c, created_by }) => {
      if (views()[view_id]) return unique("database_views");
      if (!databases()[database_id]) return foreignKey();
      const at = now();
      views()[view_id] = {
        id: view_id,
        database_id,
        name,
        type: view_type,
        config: sorted(c),
        position: nextPosition(childrenOf(views(), database_id)),
        created_by,
        created_at: at,
        updated_at: at,
      };
      queueEntry("createView", "view", view_id, { config: c, database_id, name, type: view_type });
      return viewRecord(views()[view_id]);
    },
    update_view_locally: ({ database_id, view_id, params }) => {
      const view = views()[view_id];
      if (!view) return noRow();
      const present = {};
      if (typeof params.name === "string") view.name = present.name = params.name;
      if (params.config !== undefined && params.config !== null) view.config = present.config = sorted(params.config);
      view.updated_at = now();
      queueEntry("updateView", "view", view_id, { database_id, params: present, view_id });
      return viewRecord(view);
    },
    delete_view_locally: ({ database_id, view_id }) => {
      delete views()[view_id];
      queueEntry("deleteView", "view", view_id, { database_id });
      return null;
    },
  };
});
