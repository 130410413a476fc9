// The REST side of collaborative pages: content revision claims, page versions and the collaborative
// state for the prefetch. Only members of the page's workspace reach them.
//
// A claim hands the page's prepared content revision (`content_rev` above `collab_applied_rev`) to one
// editor at a time, which writes it into the collaborative document and completes the claim; until the
// claim is completed or has run out (30 s), other claims answer 204. A restored version becomes the
// next content revision.
import { newId, now } from "../data.mjs";
import { noteChanges } from "../changes.mjs";
import { isMember, recordVersion } from "../collab.mjs";

export const CLAIM_LEASE_MS = 30_000;

/** A version as the list answers it (without its content). */
const listed = ({ content: _content, ...version }) => version;

export function handle(ctx, r) {
  const { method, seg, body, user, res } = r;
  const { data } = ctx;
  if (seg[0] !== "pages" || !seg[1] || seg.length < 3) return false;
  const send = (status, answer) => ctx.send(res, status, answer);
  const page = data.pages.find((p) => p.id === seg[1]);
  if (!page || !isMember(data, page.workspace_id, user.id)) return send(404, { error: "Page not found" });

  if (seg[2] === "collab-claim" && seg.length === 3 && method === "POST") {
    const open = data.claims[page.id];
    const rev = page.content_rev ?? 0;
    if (rev <= (page.collab_applied_rev ?? 0) || (open && Date.now() - open.at < CLAIM_LEASE_MS)) return send(204);
    const claim = { id: newId(), rev, at: Date.now() };
    data.claims[page.id] = claim;
    return send(200, { claim_id: claim.id, content_rev: rev, content: page.content });
  }
  if (seg[2] === "collab-claim" && seg[3] === "complete" && seg.length === 4 && method === "POST") {
    const open = data.claims[page.id];
    if (!open || open.id !== body.claim_id) return send(409, { error: "Claim not found" });
    if (typeof body.applied_rev !== "number" || body.applied_rev !== open.rev)
      return send(400, { error: "applied_rev must be the claimed revision" });
    delete data.claims[page.id];
    page.collab_applied_rev = Math.max(page.collab_applied_rev ?? 0, body.applied_rev);
    return send(200, { content_rev: page.content_rev, collab_applied_rev: page.collab_applied_rev });
  }

  if (seg[2] === "collab-state" && seg.length === 3 && method === "GET") {
    const state = data.collabDocs[page.id];
    return send(200, { state: state ? Buffer.from(state).toString("base64") : null });
  }

  if (seg[2] !== "versions") return false;
  const versions = data.versions.filter((v) => v.page_id === page.id);
  if (seg.length === 3 && method === "GET") return send(200, versions.slice().reverse().map(listed));
  if (seg.length === 3 && method === "POST") {
    if (!body.content || typeof body.content !== "object") return send(400, { error: "content is required" });
    const label = typeof body.label === "string" ? body.label : null;
    return send(201, recordVersion(data, page, user, body.content, label));
  }
  const version = versions.find((v) => v.id === seg[3]);
  if (!version) return send(404, { error: "Version not found" });
  if (seg.length === 4 && method === "GET") return send(200, version);
  if (seg.length === 5 && seg[4] === "restore" && method === "POST") {
    page.content = version.content;
    page.content_rev = Math.max(page.content_rev ?? 0, page.collab_applied_rev ?? 0) + 1;
    page.updated_at = now();
    noteChanges(page, ["content"], user.id, page.updated_at);
    return send(200, page);
  }
  return false;
}
