// Workspace invitations: owners and admins invite an e-mail address; the invitation's link carries a
// token that anyone may read (the invitation page shows it before signing in), and that the invited
// user accepts once signed in with the invited address.
//
// Control operation:
//   POST /__control/invitations  {workspace_id, email, role?, expiresInMs?}  an invitation as an owner
//                                would send it (a negative expiresInMs gives an expired one): the record
import { newId, now } from "../data.mjs";
import { linkToken } from "./recovery.mjs";

const LIFETIME_MS = 7 * 24 * 60 * 60 * 1000;
const ROLES = ["admin", "member", "viewer"];

function create(data, ws, fields, invitedBy, lifetimeMs = LIFETIME_MS) {
  const invitation = {
    id: newId(),
    token: linkToken(),
    workspace_id: ws.id,
    email: String(fields.email).trim(),
    role: ROLES.includes(fields.role) ? fields.role : "member",
    invited_by: invitedBy,
    status: "pending",
    created_at: now(),
    expires_at: new Date(Date.now() + lifetimeMs).toISOString(),
  };
  data.invitations.push(invitation);
  return invitation;
}

/** The invitation as its link's reader sees it (no token). */
function publicView(data, invitation) {
  const ws = data.workspaces.find((w) => w.id === invitation.workspace_id);
  const inviter = data.users.find((u) => u.id === invitation.invited_by);
  const { token: _token, ...rest } = invitation;
  return { ...rest, workspace_name: ws?.name ?? "", invited_by_name: inviter?.name || inviter?.email || "" };
}

/** The owner's view: the public one plus the link to send. */
function ownerView(data, invitation) {
  return { ...publicView(data, invitation), token: invitation.token, link: `/invitation/${invitation.token}` };
}

/** Why the invitation behind `token` cannot be used: [status, error], or null when it can. */
function refusal(invitation) {
  if (!invitation || invitation.status === "revoked") return [404, "Invitation not found"];
  if (invitation.status === "accepted") return [410, "This invitation has already been used"];
  if (Date.parse(invitation.expires_at) <= Date.now()) return [410, "This invitation has expired"];
  return null;
}

const roleIn = (data, wsId, user) =>
  data.members.find((m) => m.workspace_id === wsId && m.user_id === user.id)?.role ?? null;

export function control(ctx, r) {
  if (r.method !== "POST" || r.path !== "/__control/invitations") return false;
  const ws = ctx.data.workspaces.find((w) => w.id === r.body.workspace_id);
  if (!ws || !r.body.email) return ctx.send(r.res, 400, { error: "workspace_id and email are required" });
  return ctx.send(r.res, 200, ownerView(ctx.data, create(ctx.data, ws, r.body, ws.owner_id, r.body.expiresInMs)));
}

export function handle(ctx, r) {
  const { method, seg, body, user, res } = r;
  const { data } = ctx;

  if (seg[0] === "invitations" && seg[1]) {
    const invitation = data.invitations.find((i) => i.token === seg[1]);
    const refused = refusal(invitation);
    if (seg.length === 2 && method === "GET") {
      if (refused) return ctx.send(res, refused[0], { error: refused[1] });
      return ctx.send(res, 200, publicView(data, invitation));
    }
    if (seg.length === 3 && seg[2] === "accept" && method === "POST") {
      if (!user) return ctx.send(res, 401, { error: "unauthorized" });
      if (refused) return ctx.send(res, refused[0], { error: refused[1] });
      if (invitation.email.toLowerCase() !== user.email.toLowerCase())
        return ctx.send(res, 403, { error: `This invitation was sent to ${invitation.email}` });
      const ws = data.workspaces.find((w) => w.id === invitation.workspace_id);
      if (!roleIn(data, ws.id, user))
        data.members.push({ workspace_id: ws.id, user_id: user.id, role: invitation.role, joined_at: now() });
      Object.assign(invitation, { status: "accepted", accepted_by: user.id, accepted_at: now() });
      const role = roleIn(data, ws.id, user);
      return ctx.send(res, 200, { workspace: { ...ws, role }, role });
    }
    return false;
  }

  if (method === "GET" && r.path === "/api/v1/me/invitations") {
    if (!user) return ctx.send(res, 401, { error: "unauthorized" });
    const mine = data.invitations.filter(
      (i) => i.email.toLowerCase() === user.email.toLowerCase() && refusal(i) === null,
    );
    return ctx.send(
      res,
      200,
      mine.map((i) => ({ ...publicView(data, i), token: i.token })),
    );
  }

  if (seg[0] === "workspaces" && seg[1] && seg[2] === "invitations") {
    if (!user) return ctx.send(res, 401, { error: "unauthorized" });
    const ws = data.workspaces.find((w) => w.id === seg[1]);
    if (!ws) return ctx.send(res, 404, { error: "Workspace not found" });
    if (!["owner", "admin"].includes(roleIn(data, ws.id, user)))
      return ctx.send(res, 403, { error: "Only the workspace's owners and admins manage invitations" });
    if (seg.length === 3 && method === "GET")
      return ctx.send(
        res,
        200,
        data.invitations
          .filter((i) => i.workspace_id === ws.id && i.status === "pending")
          .map((i) => ownerView(data, i)),
      );
    if (seg.length === 3 && method === "POST") {
      if (typeof body.email !== "string" || !body.email.includes("@"))
        return ctx.send(res, 400, { error: "A valid e-mail address is required" });
      return ctx.send(res, 201, ownerView(data, create(data, ws, body, user.id)));
    }
    if (seg.length === 4 && method === "DELETE") {
      const invitation = data.invitations.find((i) => i.id === seg[3] && i.workspace_id === ws.id);
      if (!invitation) return ctx.send(res, 404, { error: "Invitation not found" });
      invitation.status = "revoked";
      return ctx.send(res, 204);
    }
  }
  return false;
}
