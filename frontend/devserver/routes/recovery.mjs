// Password reset and e-mail verification: the server "sends" an e-mail carrying a single-use token by
// adding it to its outbox; the links point at the app's /reset-password and /verify-email pages.
//
// Control operations:
//   GET  /__control/outbox  every e-mail sent: {to, kind ("reset" or "verify"), token, link, at}
//   POST /__control/tokens  {kind, email, expiresInMs?}  issues a token as an e-mail would carry it
//                           (a negative expiresInMs gives one that has already expired): {token}
import { randomBytes } from "node:crypto";
import { now } from "../data.mjs";

const LIFETIME_MS = { reset: 60 * 60 * 1000, verify: 24 * 60 * 60 * 1000 };
const LINK_PATH = { reset: "/reset-password", verify: "/verify-email" };
export const MIN_PASSWORD_LENGTH = 8;

const INVALID = { error: "This link is invalid or has expired" };

/** A new unguessable token for links sent by e-mail or shared by users. */
export function linkToken() {
  return randomBytes(24).toString("base64url");
}

function issue(data, kind, user, lifetimeMs = LIFETIME_MS[kind]) {
  const token = linkToken();
  data.accountTokens.push({ token, kind, user_id: user.id, expires_at: Date.now() + lifetimeMs });
  data.outbox.push({ to: user.email, kind, token, link: `${LINK_PATH[kind]}?token=${token}`, at: now() });
  return token;
}

/** The live token of `kind`, or null when it is unknown or has expired. */
function live(data, kind, token) {
  const found = data.accountTokens.find((t) => t.kind === kind && t.token === token);
  return found && found.expires_at > Date.now() ? found : null;
}

export function control(ctx, r) {
  const { data } = ctx;
  if (r.method === "GET" && r.path === "/__control/outbox") return ctx.send(r.res, 200, data.outbox);
  if (r.method === "POST" && r.path === "/__control/tokens") {
    const user = data.users.find((u) => u.email === r.body.email);
    if (!user || !LIFETIME_MS[r.body.kind]) return ctx.send(r.res, 400, { error: "unknown user or kind" });
    return ctx.send(r.res, 200, { token: issue(data, r.body.kind, user, r.body.expiresInMs) });
  }
  return false;
}

export function handle(ctx, r) {
  const { method, path, body, res } = r;
  const { data } = ctx;
  if (method === "POST" && path === "/api/v1/auth/forgot-password") {
    // The answer is the same whether or not the address has an account, so it tells nobody who has one.
    const user = data.users.find(
      (u) => typeof body.email === "string" && u.email.toLowerCase() === body.email.toLowerCase(),
    );
    if (user) issue(data, "reset", user);
    return ctx.send(res, 200, { ok: true });
  }
  if (method === "POST" && path === "/api/v1/auth/reset-password") {
    const found = live(data, "reset", body.token);
    if (!found) return ctx.send(res, 400, INVALID);
    if (typeof body.new_password !== "string" || body.new_password.length < MIN_PASSWORD_LENGTH)
      return ctx.send(res, 400, { error: `Password must be at least ${MIN_PASSWORD_LENGTH} characters` });
    const user = data.users.find((u) => u.id === found.user_id);
    user.password = body.new_password;
    user.updated_at = now();
    // Every reset link of the user is spent, and the sessions signed in with the old password end.
    data.accountTokens = data.accountTokens.filter((t) => !(t.kind === "reset" && t.user_id === user.id));
    for (const [token, id] of ctx.refresh) if (id === user.id) ctx.refresh.delete(token);
    return ctx.send(res, 200, { ok: true });
  }
  if (method === "POST" && path === "/api/v1/auth/verify-email") {
    // A verification link may be opened twice (a second click, another device): it stays valid.
    const found = live(data, "verify", body.token);
    if (!found) return ctx.send(res, 400, INVALID);
    const user = data.users.find((u) => u.id === found.user_id);
    user.email_verified = true;
    return ctx.send(res, 200, { ok: true, email: user.email });
  }
  if (method === "POST" && path === "/api/v1/me/verify-email/resend") {
    if (!r.user) return ctx.send(res, 401, { error: "unauthorized" });
    issue(data, "verify", r.user);
    return ctx.send(res, 200, { ok: true });
  }
  return false;
}
