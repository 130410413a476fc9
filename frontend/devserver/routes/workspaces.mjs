// Workspaces, their pages, search and favorites.
import { newId, now, pageRecord } from "../data.mjs";

export function handle(ctx, r) {
  const { method, seg, body, user, res, url } = r;
  const { data } = ctx;
  if (method === "GET" && r.path === "/api/v1/workspaces") return ctx.send(res, 200, data.workspaces);
  if (method === "GET" && r.path === "/api/v1/favorites") return ctx.send(res, 200, data.favorites);

  if (seg[0] === "workspaces" && seg[1]) {
    const ws = data.workspaces.find((w) => w.id === seg[1]);
    if (!ws) return ctx.send(res, 404, { error: "Workspace not found" });
    if (seg.length === 2 && method === "GET") return ctx.send(res, 200, ws);
    if (seg[2] === "pages" && seg.length === 3 && method === "GET")
      return ctx.send(res, 200, data.pages.filter((p) => p.workspace_id === ws.id));
    if (seg[2] === "pages" && seg[3] === "summary" && method === "GET")
      return ctx.send(
        res,
        200,
        data.pages
          .filter((p) => p.workspace_id === ws.id)
          .map(({ content, ...summary }) => ({
            ...summary,
            content_bytes: content ? JSON.stringify(content).length : 0,
          })),
      );
    if (seg[2] === "pages" && seg.length === 3 && method === "POST") {
      const created = pageRecord({
        id: body.id || newId(),
        workspace_id: ws.id,
        parent_id: body.parent_id ?? null,
        title: body.title ?? "",
        icon: body.icon ?? "",
        position: data.pages.length + 1,
        created_by: user.id,
      });
      data.pages.push(created);
      return ctx.send(res, 201, created);
    }
    if (seg[2] === "search" && method === "GET") {
      const q = (url.searchParams.get("q") || "").toLowerCase();
      return ctx.send(
        res,
        200,
        data.pages
          .filter((p) => p.workspace_id === ws.id && p.title.toLowerCase().includes(q))
          .map((p) => ({ id: p.id, title: p.title, icon: p.icon, workspace_id: p.workspace_id })),
      );
    }
    if (seg[2] === "databases" && method === "GET")
      return ctx.send(res, 200, data.databases.filter((d) => d.workspace_id === ws.id));
  }
  if (seg[0] === "pages" && seg[1]) {
    const page = data.pages.find((p) => p.id === seg[1]);
    if (!page) return ctx.send(res, 404, { error: "Page not found" });
    if (seg.length === 2 && method === "GET") return ctx.send(res, 200, page);
    if (seg.length === 2 && method === "PATCH") {
      Object.assign(page, body, { updated_at: now() });
      return ctx.send(res, 200, page);
    }
    if (seg.length === 2 && method === "DELETE") {
      data.pages = data.pages.filter((p) => p !== page);
      return ctx.send(res, 204);
    }
    if (seg[2] === "favorite" && method === "POST") {
      const fav = {
        id: newId(),
        user_id: user.id,
        page_id: page.id,
        position: data.favorites.length + 1,
        page_title: page.title,
        page_icon: page.icon,
        page_type: page.page_type,
        page_workspace_id: page.workspace_id,
        created_at: now(),
      };
      data.favorites.push(fav);
      return ctx.send(res, 201, fav);
    }
    if (seg[2] === "favorite" && method === "DELETE") {
      data.favorites = data.favorites.filter((f) => f.page_id !== page.id);
      return ctx.send(res, 204);
    }
  }
  return false;
}
