// Pages shared by link: a member creates the page's link (one per page; asking again changes its
// permission and keeps its token), and anyone holding the token reads the page, its database when it is
// a database page, and the databases its body shows, without signing in. Nothing else of the workspace
// is reachable through a link.
import { newId, now } from "../data.mjs";
import { linkToken } from "./recovery.mjs";

const PERMISSIONS = ["view", "comment", "edit"];

/** Every database id a page's body refers to (nodes carrying a databaseId attribute). */
function databaseIdsIn(node, into = new Set()) {
  if (!node || typeof node !== "object") return into;
  if (typeof node.attrs?.databaseId === "string") into.add(node.attrs.databaseId);
  for (const child of Array.isArray(node.content) ? node.content : []) databaseIdsIn(child, into);
  return into;
}

export function handle(ctx, r) {
  const { method, seg, body, user, res } = r;
  const { data } = ctx;

  if (seg[0] === "pages" && seg[1] && seg[2] === "share-link" && seg.length === 3 && method === "POST") {
    if (!user) return ctx.send(res, 401, { error: "unauthorized" });
    const page = data.pages.find((p) => p.id === seg[1]);
    if (!page) return ctx.send(res, 404, { error: "Page not found" });
    const role = data.members.find((m) => m.workspace_id === page.workspace_id && m.user_id === user.id)?.role;
    if (!role || role === "viewer") return ctx.send(res, 403, { error: "You cannot share this page" });
    const permission = PERMISSIONS.includes(body.permission) ? body.permission : "view";
    let link = data.shareLinks.find((l) => l.page_id === page.id);
    if (link) link.permission = permission;
    else {
      link = { id: newId(), token: linkToken(), page_id: page.id, permission, created_by: user.id, created_at: now() };
      data.shareLinks.push(link);
    }
    return ctx.send(res, 200, { ...link, url: `/shared/${link.token}` });
  }

  if (seg[0] !== "shared" || !seg[1] || method !== "GET") return false;
  const link = data.shareLinks.find((l) => l.token === seg[1]);
  const page = link && data.pages.find((p) => p.id === link.page_id);
  if (!page) return ctx.send(res, 404, { error: "This link is not valid or the page is no longer shared" });

  if (seg.length === 2) {
    const ws = data.workspaces.find((w) => w.id === page.workspace_id);
    const sharer = data.users.find((u) => u.id === link.created_by);
    return ctx.send(res, 200, {
      page,
      permission: link.permission,
      workspace_name: ws?.name ?? "",
      shared_by_name: sharer?.name || "",
    });
  }
  const pageDatabase = data.databases.find((d) => d.page_id === page.id);
  if (seg.length === 3 && seg[2] === "database") {
    if (!pageDatabase) return ctx.send(res, 404, { error: "This page has no database" });
    return ctx.send(res, 200, pageDatabase);
  }
  if (seg[2] === "databases" && seg[3]) {
    const reachable = pageDatabase?.id === seg[3] || databaseIdsIn(page.content).has(seg[3]);
    const database = reachable && data.databases.find((d) => d.id === seg[3] && d.workspace_id === page.workspace_id);
    if (!database) return ctx.send(res, 404, { error: "Database not found" });
    if (seg.length === 4) return ctx.send(res, 200, database);
    if (seg.length === 5 && seg[4] === "rows")
      return ctx.send(
        res,
        200,
        data.rows.filter((row) => row.database_id === database.id).sort((a, b) => a.position - b.position),
      );
  }
  return ctx.send(res, 404, { error: "not found" });
}
