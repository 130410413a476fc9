// Structured databases: a database is a page of page_type "database" with its properties (the columns),
// its views (both kept in the database's own `properties` and `views` lists) and its rows (`data.rows`).
// Creations take the ids the client chose (the desktop client's replay sends the
// ids it made offline); deletes of missing entities answer 404.
//
// A row PATCH may carry `base_updated_at`, the row's `updated_at` as its sender last saw it. It is refused
// with 409 "Row was changed in the meantime" only when a cell that the PATCH sets (a member of its
// `cells`), or its position when it sets a numeric one, was changed by another user after that time (see
// changes.mjs). The sender's own earlier changes and other users' changes of other cells never make it
// conflict; without `base_updated_at` a PATCH always applies.
//
// Row lists take the query members "filters" and "sorts" (JSON lists of {property_id, operator, value}
// and {property_id, direction}) and "filter_op" ("or"; "and" by default).
import { conflictingField, noteChanges } from "../changes.mjs";
import { newId, now, pageRecord } from "../data.mjs";

const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);

const byPosition = (a, b) => a.position - b.position;

/** The DatabaseRecord of a stored database: every member, its properties and views by position. */
function databaseRecord(data, db) {
  // The database's title is its page's: renaming the page renames the database.
  const page = data.pages.find((p) => p.id === db.page_id);
  return {
    id: db.id,
    workspace_id: db.workspace_id,
    page_id: db.page_id,
    title: page ? page.title : db.title,
    created_by: db.created_by,
    created_at: db.created_at,
    updated_at: db.updated_at,
    properties: [...db.properties].sort(byPosition),
    views: [...db.views].sort(byPosition),
  };
}

function propertyRecord(databaseId, fields, position) {
  return {
    id: typeof fields.id === "string" && fields.id ? fields.id : newId(),
    database_id: databaseId,
    name: typeof fields.name === "string" ? fields.name : "",
    type: typeof fields.type === "string" && fields.type ? fields.type : "text",
    config: isObject(fields.config) ? fields.config : {},
    position,
    created_at: now(),
  };
}

function viewRecord(databaseId, fields, position, userId) {
  const at = now();
  return {
    id: typeof fields.id === "string" && fields.id ? fields.id : newId(),
    database_id: databaseId,
    name: typeof fields.name === "string" ? fields.name : "",
    type: typeof fields.type === "string" && fields.type ? fields.type : "table",
    config: isObject(fields.config) ? fields.config : { filters: [], sorts: [] },
    position,
    created_by: userId,
    created_at: at,
    updated_at: at,
  };
}

const nextPosition = (list) => (list.length ? Math.max(...list.map((item) => item.position)) : 0) + 1;

const taken = (list, id) => typeof id === "string" && list.some((item) => item.id === id);

/** Whether a property or view id is used by any database. */
const childTaken = (data, kind, id) => data.databases.some((db) => taken(db[kind], id));

// ---- row queries ----

function cellValue(row, propertyId) {
  const v = isObject(row.cells) ? row.cells[propertyId] : undefined;
  return v === undefined || v === "" ? null : v;
}

function passes(row, filter) {
  const v = cellValue(row, filter.property_id);
  const want = filter.value;
  const text = v === null ? "" : String(v).toLowerCase();
  switch (filter.operator) {
    case "is_empty":
      return v === null || v === false;
    case "is_not_empty":
      return v !== null && v !== false;
    case "is_checked":
      return v === true;
    case "is_not_checked":
      return v !== true;
    case "contains":
      return text.includes(String(want ?? "").toLowerCase());
    case "not_contains":
      return !text.includes(String(want ?? "").toLowerCase());
    case "equals":
      return typeof v === "number" ? v === Number(want) : text === String(want ?? "").toLowerCase();
    case "not_equals":
      return typeof v === "number" ? v !== Number(want) : text !== String(want ?? "").toLowerCase();
    case "gt":
      return typeof v === "number" && v > Number(want);
    case "lt":
      return typeof v === "number" && v < Number(want);
    case "gte":
      return typeof v === "number" && v >= Number(want);
    case "lte":
      return typeof v === "number" && v <= Number(want);
    case "before":
      return v !== null && String(v) < String(want);
    case "after":
      return v !== null && String(v) > String(want);
    default:
      return true;
  }
}

function parseList(text) {
  if (!text) return [];
  try {
    const list = JSON.parse(text);
    return Array.isArray(list) ? list.filter(isObject) : null;
  } catch {
    return null;
  }
}

/** The rows of a row list request, or null when its query cannot be read. */
function queryRows(rows, params) {
  const filters = parseList(params.get("filters"));
  const sorts = parseList(params.get("sorts"));
  if (filters === null || sorts === null) return null;
  const any = params.get("filter_op") === "or";
  const kept = rows.filter((row) =>
    filters.length === 0 ? true : any ? filters.some((f) => passes(row, f)) : filters.every((f) => passes(row, f)),
  );
  return kept.sort((a, b) => {
    for (const sort of sorts) {
      const x = cellValue(a, sort.property_id);
      const y = cellValue(b, sort.property_id);
      if (x === y) continue;
      if (x === null || y === null) return x === null ? 1 : -1;
      const order = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
      if (order) return sort.direction === "desc" ? -order : order;
    }
    return a.position - b.position;
  });
}

// ---- the routes ----

function createDatabase(ctx, r, ws) {
  const { data } = ctx;
  const { body, user, res } = r;
  const ids = [body.id, body.page_id, body.name_property_id, body.default_view_id];
  if (ids.some((id) => id !== undefined && (typeof id !== "string" || id === "")))
    return ctx.send(res, 400, { error: "Invalid id" });
  if (taken(data.databases, body.id) || taken(data.pages, body.page_id))
    return ctx.send(res, 409, { error: "Database already exists" });
  if (body.parent_id != null && !data.pages.some((p) => p.id === body.parent_id))
    return ctx.send(res, 400, { error: "Parent page not found" });
  const at = now();
  const title = typeof body.title === "string" ? body.title : "Untitled Database";
  const page = pageRecord({
    id: body.page_id || newId(),
    workspace_id: ws.id,
    parent_id: body.parent_id ?? null,
    title,
    page_type: "database",
    position: data.pages.filter((p) => p.workspace_id === ws.id).length + 1,
    created_by: user.id,
    created_at: at,
    updated_at: at,
  });
  const db = {
    id: body.id || newId(),
    workspace_id: ws.id,
    page_id: page.id,
    title,
    created_by: user.id,
    created_at: at,
    updated_at: at,
    properties: [],
    views: [],
  };
  const name = {
    ...propertyRecord(db.id, { id: body.name_property_id, name: "Name", type: "text" }, 0),
    created_at: at,
  };
  const view = viewRecord(
    db.id,
    {
      id: body.default_view_id,
      name: "Default view",
      type: "table",
      config: { filters: [], sorts: [], visible_properties: [name.id] },
    },
    0,
    user.id,
  );
  if (childTaken(data, "properties", name.id) || childTaken(data, "views", view.id))
    return ctx.send(res, 409, { error: "Database already exists" });
  db.properties.push(name);
  db.views.push(view);
  data.pages.push(page);
  data.databases.push(db);
  return ctx.send(res, 201, databaseRecord(data, db));
}

/** Properties or views of one database: list, create, reorder, PATCH, DELETE. */
function handleChildren(ctx, r, db, kind) {
  const { data } = ctx;
  const { method, seg, body, user, res } = r;
  const own = db[kind];
  const noun = kind === "properties" ? "Property" : "View";
  const touch = () => (db.updated_at = now());
  if (seg.length === 3 && method === "GET") return ctx.send(res, 200, [...own].sort(byPosition));
  if (seg.length === 3 && method === "POST") {
    if (body.id !== undefined && (typeof body.id !== "string" || body.id === ""))
      return ctx.send(res, 400, { error: "Invalid id" });
    if (typeof body.name !== "string") return ctx.send(res, 400, { error: "name is required" });
    if (childTaken(data, kind, body.id)) return ctx.send(res, 409, { error: `${noun} already exists` });
    const created =
      kind === "properties"
        ? propertyRecord(db.id, body, nextPosition(own))
        : viewRecord(db.id, body, nextPosition(own), user.id);
    own.push(created);
    touch();
    return ctx.send(res, 201, created);
  }
  if (seg[3] === "reorder" && seg.length === 4 && method === "POST") {
    const ordered = Array.isArray(body.ordered_ids) ? body.ordered_ids : null;
    if (!ordered) return ctx.send(res, 400, { error: "ordered_ids is required" });
    ordered.forEach((id, index) => {
      const item = own.find((i) => i.id === id);
      if (item) item.position = index;
    });
    touch();
    return ctx.send(res, 200, [...own].sort(byPosition));
  }
  if (seg.length !== 4) return false;
  const item = own.find((i) => i.id === seg[3]);
  if (!item) return ctx.send(res, 404, { error: `${noun} not found` });
  if (method === "GET") return ctx.send(res, 200, item);
  if (method === "PATCH") {
    if (typeof body.name === "string") item.name = body.name;
    if (kind === "properties" && typeof body.type === "string" && body.type) item.type = body.type;
    if (isObject(body.config)) item.config = body.config;
    if (kind === "views") item.updated_at = now();
    touch();
    return ctx.send(res, 200, item);
  }
  if (method === "DELETE") {
    db[kind] = own.filter((i) => i !== item);
    touch();
    return ctx.send(res, 204);
  }
  return false;
}

function handleRows(ctx, r, db) {
  const { data } = ctx;
  const { method, seg, body, user, res, url } = r;
  const own = data.rows.filter((row) => row.database_id === db.id);
  if (seg.length === 3 && method === "GET") {
    const rows = queryRows(own, url.searchParams);
    if (rows === null) return ctx.send(res, 400, { error: "Invalid filters or sorts" });
    return ctx.send(res, 200, rows);
  }
  if (seg.length === 3 && method === "POST") {
    if (body.id !== undefined && (typeof body.id !== "string" || body.id === ""))
      return ctx.send(res, 400, { error: "Invalid id" });
    if (taken(data.rows, body.id)) return ctx.send(res, 409, { error: "Row already exists" });
    const at = now();
    const row = {
      id: body.id || newId(),
      database_id: db.id,
      cells: isObject(body.cells) ? body.cells : {},
      position: nextPosition(own),
      created_by: user.id,
      created_at: at,
      updated_at: at,
    };
    data.rows.push(row);
    return ctx.send(res, 201, row);
  }
  if (seg.length !== 4) return false;
  const row = own.find((item) => item.id === seg[3]);
  if (!row) return ctx.send(res, 404, { error: "Row not found" });
  if (method === "GET") return ctx.send(res, 200, row);
  if (method === "PATCH") {
    // A row's fields: "cells.{property id}" for each cell, and "position".
    const fields = [
      ...(isObject(body.cells) ? Object.keys(body.cells).map((key) => `cells.${key}`) : []),
      ...(typeof body.position === "number" ? ["position"] : []),
    ];
    const base = body.base_updated_at;
    if (typeof base === "string" && conflictingField(row, fields, base, user.id))
      return ctx.send(res, 409, { error: "Row was changed in the meantime" });
    if (body.cells !== undefined && !isObject(body.cells))
      return ctx.send(res, 400, { error: "cells must be an object" });
    if (body.position !== undefined && body.position !== null && typeof body.position !== "number")
      return ctx.send(res, 400, { error: "position must be a number" });
    const value = (field) => JSON.stringify(field === "position" ? row.position : row.cells?.[field.slice(6)]);
    const before = fields.map(value);
    row.cells = { ...row.cells, ...(body.cells ?? {}) };
    if (typeof body.position === "number") row.position = body.position;
    row.updated_at = now();
    noteChanges(
      row,
      fields.filter((field, i) => value(field) !== before[i]),
      user.id,
      row.updated_at,
    );
    return ctx.send(res, 200, row);
  }
  if (method === "DELETE") {
    data.rows = data.rows.filter((item) => item !== row);
    return ctx.send(res, 204);
  }
  return false;
}

export function handle(ctx, r) {
  const { method, seg, res } = r;
  const { data } = ctx;
  // The database of a page that was deleted is gone with it.
  const live = (db) => data.pages.some((p) => p.id === db.page_id);

  if (seg[0] === "workspaces" && seg[2] === "databases" && seg.length === 3) {
    const ws = data.workspaces.find((w) => w.id === seg[1]);
    if (!ws) return ctx.send(res, 404, { error: "Workspace not found" });
    if (method === "GET")
      return ctx.send(
        res,
        200,
        data.databases.filter((d) => d.workspace_id === ws.id && live(d)).map((d) => databaseRecord(data, d)),
      );
    if (method === "POST") return createDatabase(ctx, r, ws);
    return false;
  }
  if (seg[0] === "pages" && seg[2] === "database" && seg.length === 3 && method === "GET") {
    const db = data.databases.find((d) => d.page_id === seg[1] && live(d));
    if (!db) return ctx.send(res, 404, { error: "Database not found" });
    return ctx.send(res, 200, databaseRecord(data, db));
  }
  if (seg[0] !== "databases" || !seg[1]) return false;
  const db = data.databases.find((d) => d.id === seg[1] && live(d));
  if (!db) return ctx.send(res, 404, { error: "Database not found" });
  if (seg.length === 2 && method === "GET") return ctx.send(res, 200, databaseRecord(data, db));
  if (seg[2] === "properties" || seg[2] === "views") return handleChildren(ctx, r, db, seg[2]);
  if (seg[2] === "rows") return handleRows(ctx, r, db);
  return false;
}
