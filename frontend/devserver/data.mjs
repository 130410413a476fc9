// The local workspace server's data: the seed every start and every reset begins from, and the record
// builders that give each record every member the desktop client's native cache requires, with the kinds
// it requires (a page's cover_image is text, never null).
import { randomUUID } from "node:crypto";

let lastStamp = 0;
/** The current time as ISO text, strictly later than every stamp handed out before, so that a record's
 *  `updated_at` changes on every write even within one millisecond. */
export const now = () => {
  lastStamp = Math.max(Date.now(), lastStamp + 1);
  return new Date(lastStamp).toISOString();
};
export const newId = () => randomUUID();

/** A page record as the service answers it. */
export function pageRecord(fields) {
  return {
    id: fields.id ?? newId(),
    workspace_id: fields.workspace_id,
    parent_id: fields.parent_id ?? null,
    title: fields.title ?? "",
    icon: fields.icon ?? "",
    cover_image: fields.cover_image ?? "",
    content: fields.content ?? null,
    position: fields.position ?? 0,
    page_type: fields.page_type ?? "document",
    page_width: fields.page_width ?? "lg",
    page_font: fields.page_font ?? "default",
    created_by: fields.created_by ?? "",
    created_at: fields.created_at ?? now(),
    updated_at: fields.updated_at ?? now(),
    locked_by: fields.locked_by ?? null,
    locked_at: fields.locked_at ?? null,
    locked_by_name: fields.locked_by_name ?? null,
    has_collab_doc: fields.has_collab_doc ?? false,
    // The content revision the server prepared (a body given through the REST API is revision 1) and the
    // revision the page's collaborative document has applied through a claim.
    content_rev: fields.content_rev ?? (fields.content ? 1 : 0),
    collab_applied_rev: fields.collab_applied_rev ?? 0,
  };
}

/** A paragraph document holding one line of text per argument. */
export function textDoc(...lines) {
  return {
    type: "doc",
    content: lines.map((text) => ({ type: "paragraph", content: text ? [{ type: "text", text }] : [] })),
  };
}

export function seedData() {
  const userId = "u-ada";
  const ws = {
    id: "ws-1",
    name: "Ada's workspace",
    slug: "ada",
    owner_id: userId,
    role: "owner",
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  };
  const page = (id, title, position) =>
    pageRecord({
      id,
      workspace_id: ws.id,
      title,
      content: textDoc(`${title} body`),
      position,
      created_by: userId,
      created_at: "2026-01-01T00:00:00Z",
      updated_at: "2026-01-02T00:00:00Z",
    });
  return {
    users: [
      {
        id: userId,
        email: "ada@example.com",
        name: "Ada Lovelace",
        password: "password123",
        is_admin: true,
        created_at: "2026-01-01T00:00:00Z",
        updated_at: "2026-01-01T00:00:00Z",
      },
      {
        id: "u-grace",
        email: "grace@example.com",
        name: "Grace Hopper",
        password: "password123",
        is_admin: false,
        created_at: "2026-01-01T00:00:00Z",
        updated_at: "2026-01-01T00:00:00Z",
      },
    ],
    workspaces: [ws],
    pages: [page("p-1", "Getting started", 1), page("p-2", "Meeting notes", 2)],
    favorites: [],
    databases: [],
    rows: [],
    files: [],
    // Who belongs to which workspace, with the member's role there (a workspace record carries the
    // role of the user who reads it); invitations, shared links and account e-mails.
    ...accountCollections([
      { workspace_id: ws.id, user_id: userId, role: "owner", joined_at: ws.created_at },
      { workspace_id: ws.id, user_id: "u-grace", role: "member", joined_at: ws.created_at },
    ]),
    ...collabCollections(),
  };
}

/**
 * The collections of memberships, invitations, shared links and account e-mails (with the tokens they
 * carry); every seed has them.
 */
export function accountCollections(members = []) {
  return { members, invitations: [], shareLinks: [], accountTokens: [], outbox: [] };
}

/**
 * The collaboration service's documents (page id -> Yjs state), page versions (newest last) and the open
 * content revision claims (page id -> {id, rev, at}); every seed has them.
 */
export function collabCollections() {
  return { collabDocs: {}, versions: [], claims: {} };
}
