// A page's collaborative state as one Yjs update (base64), for clients that fill a page's local store
// before it is opened. The state comes from the collaboration service's document when one is running
// (the server's collab state source, see createWorkspaceServer's setCollabStateSource), else from the
// seed's data.collabStates (page id -> update bytes); a page without either answers an empty state.

export async function handle(ctx, r) {
  const { method, seg, res } = r;
  if (!(method === "GET" && seg[0] === "pages" && seg[1] && seg[2] === "collab-state" && seg.length === 3)) return false;
  const page = ctx.data.pages.find((p) => p.id === seg[1]);
  if (!page) return ctx.send(res, 404, { error: "Page not found" });
  let state = (await ctx.collabStateOf(page.id)) ?? null;
  if (!state || state.length === 0) state = ctx.data.collabStates?.[page.id] ?? null;
  const bytes = state ? Buffer.from(state) : Buffer.alloc(0);
  return ctx.send(res, 200, { state: bytes.toString("base64") });
}
