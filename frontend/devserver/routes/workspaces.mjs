// Workspaces with their members, their pages, search (search.mjs) and favorites. The answers are the
// service's: a page carries `updated_at`, renewed on every write (the collaboration service's stores of
// the body included); deleting what does not exist answers 404.
//
// A PATCH of a page may carry `base_updated_at`, the `updated_at` of the version its sender last saw. It
// is refused with 409 "The page was changed by someone else" only when a field that the PATCH sets was
// changed by another user after that time; a field counts as set when the PATCH would change it (a
// string title, icon, cover_image, page_width or page_font, a numeric position, a non-null content, a
// parent through parent_id or clear_parent). The sender's own earlier changes, the collaboration
// service's stores of the body (they change only `content`) and other users' changes of other fields
// never make it conflict. Without `base_updated_at` a PATCH always applies.
import { conflictingField, noteChanges } from "../changes.mjs";
import { newId, now, pageRecord } from "../data.mjs";
import { searchPages } from "../search.mjs";

const PAGE_STRING_FIELDS = ["title", "icon", "cover_image", "page_width", "page_font"];

const membership = (data, workspaceId, userId) =>
  data.members.find((m) => m.workspace_id === workspaceId && m.user_id === userId) ?? null;

/** The workspace as the given member reads it: the record with the member's own role. */
const workspaceFor = (ws, member) => ({ ...ws, role: member.role });

const byPosition = (a, b) => a.position - b.position;

/** The page and every page below it. */
function withDescendants(data, pageId) {
  const ids = new Set([pageId]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of data.pages)
      if (p.parent_id && ids.has(p.parent_id) && !ids.has(p.id)) {
        ids.add(p.id);
        grew = true;
      }
  }
  return ids;
}

/** The favorite as the service answers it: the page's current title, icon and type. */
function favoriteView(data, fav) {
  const page = data.pages.find((p) => p.id === fav.page_id);
  return page
    ? {
        ...fav,
        page_title: page.title,
        page_icon: page.icon,
        page_type: page.page_type,
        page_workspace_id: page.workspace_id,
      }
    : fav;
}

/** Checks a page patch; answers the error text, or null when it can be applied. */
function patchError(data, page, body) {
  for (const key of PAGE_STRING_FIELDS)
    if (key in body && body[key] !== null && typeof body[key] !== "string") return `${key} must be a string`;
  if ("position" in body && body.position !== null && typeof body.position !== "number")
    return "position must be a number";
  if ("clear_parent" in body && body.clear_parent !== null && typeof body.clear_parent !== "boolean")
    return "clear_parent must be a boolean";
  if (typeof body.parent_id === "string" && body.clear_parent !== true) {
    const parent = data.pages.find((p) => p.id === body.parent_id && p.workspace_id === page.workspace_id);
    if (!parent) return "Parent page not found";
    if (withDescendants(data, page.id).has(parent.id)) return "A page cannot be moved under itself";
  }
  return null;
}

/** The page fields a patch sets, as `applyPatch` applies them (the parent as "parent_id"). */
function patchFields(body) {
  const fields = PAGE_STRING_FIELDS.filter((key) => typeof body[key] === "string");
  if (typeof body.position === "number") fields.push("position");
  if (body.content !== undefined && body.content !== null) fields.push("content");
  if (body.clear_parent === true || typeof body.parent_id === "string") fields.push("parent_id");
  return fields;
}

/** Applies a checked patch as user `by` and notes the fields whose value it changed. */
function applyPatch(page, body, by) {
  const fields = patchFields(body);
  const before = fields.map((key) => JSON.stringify(page[key]));
  for (const key of PAGE_STRING_FIELDS) if (typeof body[key] === "string") page[key] = body[key];
  if (typeof body.position === "number") page.position = body.position;
  if (body.content !== undefined && body.content !== null) page.content = body.content;
  if (body.clear_parent === true) page.parent_id = null;
  else if (typeof body.parent_id === "string") page.parent_id = body.parent_id;
  page.updated_at = now();
  const changed = fields.filter((key, i) => JSON.stringify(page[key]) !== before[i]);
  noteChanges(page, changed, by, page.updated_at);
}

/** The author of the control operation's changes unless it names one (`by`): a user no client signs in as. */
export const OTHER_USER = "u-someone-else";

/**
 * Knobs for tests: POST /__control/pages/{id} {title, ..., by?} changes a page as another user would
 * (the user id `by`, or a user nobody signs in as).
 */
export function control(ctx, r) {
  const seg = r.path.split("/").filter(Boolean);
  if (r.method !== "POST" || seg[1] !== "pages" || seg.length !== 3) return false;
  const page = ctx.data.pages.find((p) => p.id === seg[2]);
  if (!page) return ctx.send(r.res, 404, { error: "Page not found" });
  const { by, ...fields } = r.body;
  const error = patchError(ctx.data, page, fields);
  if (error) return ctx.send(r.res, 400, { error });
  applyPatch(page, fields, typeof by === "string" && by ? by : OTHER_USER);
  return ctx.send(r.res, 200, page);
}

export function handle(ctx, r) {
  const { method, seg, body, user, res, url } = r;
  const { data } = ctx;
  const send = (status, answer) => ctx.send(res, status, answer);

  if (seg[0] === "workspaces" && seg.length === 1) {
    if (method === "GET")
      return send(
        200,
        data.workspaces
          .map((ws) => [ws, membership(data, ws.id, user.id)])
          .filter(([, member]) => member)
          .map(([ws, member]) => workspaceFor(ws, member)),
      );
    if (method === "POST") {
      const name = typeof body.name === "string" ? body.name.trim() : "";
      if (!name) return send(400, { error: "A workspace needs a name" });
      const at = now();
      const slug =
        name
          .toLowerCase()
          .replace(/[^a-z0-9]+/g, "-")
          .replace(/^-|-$/g, "") || "workspace";
      const ws = {
        id: newId(),
        name,
        slug: `${slug}-${data.workspaces.length + 1}`,
        owner_id: user.id,
        role: "owner",
        created_at: at,
        updated_at: at,
      };
      data.workspaces.push(ws);
      data.members.push({ workspace_id: ws.id, user_id: user.id, role: "owner", joined_at: at });
      return send(201, ws);
    }
  }
  if (method === "GET" && r.path === "/api/v1/favorites")
    return send(
      200,
      data.favorites
        .filter((f) => f.user_id === user.id)
        .sort(byPosition)
        .map((f) => favoriteView(data, f)),
    );

  if (seg[0] === "workspaces" && seg[1]) {
    const ws = data.workspaces.find((w) => w.id === seg[1]);
    const member = ws ? membership(data, ws.id, user.id) : null;
    if (!ws || !member) return send(404, { error: "Workspace not found" });
    const canManage = member.role === "owner" || member.role === "admin";
    if (seg.length === 2 && method === "GET") return send(200, workspaceFor(ws, member));
    if (seg.length === 2 && method === "PATCH") {
      if (!canManage) return send(403, { error: "Only owners and admins can rename a workspace" });
      const name = typeof body.name === "string" ? body.name.trim() : "";
      if (!name) return send(400, { error: "A workspace needs a name" });
      ws.name = name;
      ws.updated_at = now();
      return send(200, workspaceFor(ws, member));
    }
    if (seg[2] === "members") {
      if (seg.length === 3 && method === "GET")
        return send(
          200,
          data.members
            .filter((m) => m.workspace_id === ws.id)
            .map((m) => {
              const u = data.users.find((x) => x.id === m.user_id);
              return { ...m, name: u?.name ?? "", email: u?.email ?? "" };
            }),
        );
      const target = seg[3] ? membership(data, ws.id, seg[3]) : null;
      if (seg.length === 4 && !target) return send(404, { error: "Member not found" });
      if (seg.length === 4 && !canManage) return send(403, { error: "Only owners and admins can change members" });
      if (seg.length === 4 && method === "PATCH") {
        if (!["owner", "admin", "member", "viewer"].includes(body.role)) return send(400, { error: "Unknown role" });
        target.role = body.role;
        return send(200, target);
      }
      if (seg.length === 4 && method === "DELETE") {
        if (target.role === "owner") return send(400, { error: "The owner cannot be removed" });
        data.members = data.members.filter((m) => m !== target);
        return send(204);
      }
    }
    if (seg[2] === "pages" && seg.length === 3 && method === "GET")
      return send(200, data.pages.filter((p) => p.workspace_id === ws.id).sort(byPosition));
    if (seg[2] === "pages" && seg[3] === "summary" && method === "GET")
      return send(
        200,
        data.pages
          .filter((p) => p.workspace_id === ws.id)
          .sort(byPosition)
          .map(({ content, ...summary }) => ({
            ...summary,
            content_bytes: content === null || content === undefined ? 0 : Buffer.byteLength(JSON.stringify(content)),
          })),
      );
    if (seg[2] === "pages" && seg.length === 3 && method === "POST") {
      const id = typeof body.id === "string" && body.id ? body.id : newId();
      if (data.pages.some((p) => p.id === id)) return send(409, { error: "A page with this id already exists" });
      for (const key of ["title", "icon"])
        if (key in body && body[key] !== null && typeof body[key] !== "string")
          return send(400, { error: `${key} must be a string` });
      const parentId = typeof body.parent_id === "string" ? body.parent_id : null;
      if (parentId && !data.pages.some((p) => p.id === parentId && p.workspace_id === ws.id))
        return send(400, { error: "Parent page not found" });
      const siblings = data.pages.filter((p) => p.workspace_id === ws.id && (p.parent_id ?? null) === parentId);
      const at = now();
      const created = pageRecord({
        id,
        workspace_id: ws.id,
        parent_id: parentId,
        title: body.title ?? "",
        icon: body.icon ?? "",
        content: body.content ?? null,
        page_type: typeof body.page_type === "string" ? body.page_type : "document",
        position: Math.max(0, ...siblings.map((p) => p.position)) + 1,
        created_by: user.id,
        created_at: at,
        updated_at: at,
      });
      data.pages.push(created);
      return send(201, created);
    }
    if (seg[2] === "search" && method === "GET") return send(200, searchPages(data, ws.id, url.searchParams.get("q")));
  }
  if (seg[0] === "pages" && seg[1]) {
    const page = data.pages.find((p) => p.id === seg[1]);
    if (!page || !membership(data, page.workspace_id, user.id)) return send(404, { error: "Page not found" });
    if (seg.length === 2 && method === "GET") return send(200, page);
    if (seg.length === 2 && method === "PATCH") {
      if (
        typeof body.base_updated_at === "string" &&
        conflictingField(page, patchFields(body), body.base_updated_at, user.id)
      )
        return send(409, { error: "The page was changed by someone else" });
      const error = patchError(data, page, body);
      if (error) return send(400, { error });
      applyPatch(page, body, user.id);
      return send(200, page);
    }
    if (seg.length === 2 && method === "DELETE") {
      const gone = withDescendants(data, page.id);
      data.pages = data.pages.filter((p) => !gone.has(p.id));
      data.favorites = data.favorites.filter((f) => !gone.has(f.page_id));
      return send(204);
    }
    if (seg[2] === "favorite" && seg.length === 3) {
      const existing = data.favorites.find((f) => f.page_id === page.id && f.user_id === user.id);
      if (method === "POST") {
        // Marking a page twice keeps the one favorite the user has.
        if (existing) return send(200, favoriteView(data, existing));
        const fav = {
          id: newId(),
          user_id: user.id,
          page_id: page.id,
          position: Math.max(0, ...data.favorites.filter((f) => f.user_id === user.id).map((f) => f.position)) + 1,
          page_title: page.title,
          page_icon: page.icon,
          page_type: page.page_type,
          page_workspace_id: page.workspace_id,
          created_at: now(),
        };
        data.favorites.push(fav);
        return send(201, fav);
      }
      if (method === "DELETE") {
        if (!existing) return send(404, { error: "Favorite not found" });
        data.favorites = data.favorites.filter((f) => f !== existing);
        return send(204);
      }
    }
  }
  return false;
}
