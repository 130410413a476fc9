// Files: uploads into a workspace (one multipart field "file"), a file's bytes at its URL (members of the
// file's workspace only), the signed-in user's storage and the deletion of a file (by its uploader). A stored file is
// {id, workspace_id, filename, content_type, size_bytes, url (relative), created_by, created_at, bytes};
// `bytes` never leaves the server except as the answer to GET {url}.
import { newId, now } from "../data.mjs";

/** Storage granted to each user unless the server's config says otherwise (storageLimitBytes). */
export const STORAGE_LIMIT_BYTES = 1024 * 1024 * 1024;

export const fileUrl = (id) => `/api/v1/files/${id}/content`;

/** A stored file as the service answers it: every member but its bytes. */
export function publicFile(file) {
  const { bytes: _bytes, ...record } = file;
  return record;
}

/** A stored file's bytes, whatever form a seed gave them (Buffer, typed array or base64 text). */
export function fileBytes(file) {
  if (Buffer.isBuffer(file.bytes)) return file.bytes;
  if (file.bytes instanceof Uint8Array) return Buffer.from(file.bytes);
  if (typeof file.bytes === "string") return Buffer.from(file.bytes, "base64");
  return Buffer.alloc(0);
}

async function uploadedFile(r) {
  const type = r.req.headers["content-type"] || "";
  if (!type.toLowerCase().startsWith("multipart/form-data")) return null;
  try {
    const form = await new Request("http://local/", {
      method: "POST",
      headers: { "content-type": type },
      body: r.raw,
    }).formData();
    const file = form.get("file");
    return file && typeof file === "object" && typeof file.arrayBuffer === "function" ? file : null;
  } catch {
    return null;
  }
}

const isMember = (data, workspaceId, userId) =>
  (data.members ?? []).some((m) => m.workspace_id === workspaceId && m.user_id === userId);

// A header value must stay on one line and inside its quotes.
const headerSafeName = (name) => name.replace(/[\r\n"\\]/g, "_").replace(/[^\x20-\x7e]/g, "_");

export async function handle(ctx, r) {
  const { method, seg, res, user } = r;
  const { data } = ctx;

  if (seg[0] === "workspaces" && seg[1] && seg[2] === "files" && seg.length === 3 && method === "POST") {
    const ws = data.workspaces.find((w) => w.id === seg[1]);
    if (!ws || !isMember(data, ws.id, user.id)) return ctx.send(res, 404, { error: "Workspace not found" });
    const file = await uploadedFile(r);
    if (!file) return ctx.send(res, 400, { error: "file is required" });
    const bytes = Buffer.from(await file.arrayBuffer());
    const id = newId();
    const stored = {
      id,
      workspace_id: ws.id,
      filename: file.name || "file",
      content_type: file.type || "application/octet-stream",
      size_bytes: bytes.length,
      url: fileUrl(id),
      created_by: user.id,
      created_at: now(),
      bytes,
    };
    data.files.push(stored);
    return ctx.send(res, 201, publicFile(stored));
  }

  if (method === "GET" && r.path === "/api/v1/me/storage") {
    const files = data.files.filter((f) => f.created_by === user.id);
    return ctx.send(res, 200, {
      used_bytes: files.reduce((sum, f) => sum + (Number(f.size_bytes) || 0), 0),
      limit_bytes: ctx.config.storageLimitBytes ?? STORAGE_LIMIT_BYTES,
      files: files.map(publicFile),
    });
  }

  if (seg[0] === "files" && seg[1]) {
    const file = data.files.find((f) => f.id === seg[1]);
    if (!file || !(file.created_by === user.id || isMember(data, file.workspace_id, user.id)))
      return ctx.send(res, 404, { error: "File not found" });
    if (seg[2] === "content" && seg.length === 3 && method === "GET") {
      const bytes = fileBytes(file);
      res.writeHead(200, {
        "Content-Type": file.content_type || "application/octet-stream",
        "Content-Length": bytes.length,
        "Content-Disposition": `inline; filename="${headerSafeName(file.filename || "file")}"`,
        "Cache-Control": "private, max-age=3600",
      });
      res.end(bytes);
      return true;
    }
    if (seg.length === 2 && method === "DELETE") {
      if (file.created_by !== user.id) return ctx.send(res, 403, { error: "You can only delete your own files" });
      data.files = data.files.filter((f) => f !== file);
      return ctx.send(res, 204);
    }
  }
  return false;
}
