// A page's collaborative state as one Yjs update (base64), for clients that fill a page's local store
// before the page is opened: the document state the collaboration service stored for the page
// (data.collabDocs, page id -> update bytes), or null when it has none.

export function handle(ctx, r) {
  const { method, seg, res } = r;
  if (!(method === "GET" && seg[0] === "pages" && seg[1] && seg[2] === "collab-state" && seg.length === 3)) return false;
  const page = ctx.data.pages.find((p) => p.id === seg[1]);
  if (!page) return ctx.send(res, 404, { error: "Page not found" });
  const state = ctx.data.collabDocs?.[page.id];
  return ctx.send(res, 200, { state: state ? Buffer.from(state).toString("base64") : null });
}
