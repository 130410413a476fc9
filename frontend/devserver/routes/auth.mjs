// Sign-in, registration, token refresh, logout and the providers' code exchange.
import { newId, now } from "../data.mjs";

export function handle(ctx, r) {
  const { method, path, body } = r;
  const { data } = ctx;
  if (method === "POST" && path === "/api/v1/auth/login") {
    const found = data.users.find((u) => u.email === body.email && u.password === body.password);
    if (!found) return ctx.send(r.res, 401, { error: "Invalid email or password" });
    return ctx.send(r.res, 200, ctx.issue(found));
  }
  if (method === "POST" && path === "/api/v1/auth/register") {
    if (data.users.some((u) => u.email === body.email))
      return ctx.send(r.res, 409, { error: "Email already registered" });
    const created = {
      id: `u-${newId()}`,
      email: body.email,
      name: body.name || "",
      password: body.password,
      is_admin: false,
      created_at: now(),
      updated_at: now(),
    };
    data.users.push(created);
    return ctx.send(r.res, 201, ctx.signInAnswer(created, body));
  }
  if (method === "POST" && path === "/api/v1/auth/refresh") {
    const id = ctx.refresh.get(body.refresh_token);
    if (!id) return ctx.send(r.res, 401, { error: "invalid refresh token" });
    ctx.refresh.delete(body.refresh_token);
    return ctx.send(r.res, 200, ctx.issue(data.users.find((u) => u.id === id)));
  }
  if (method === "POST" && path === "/api/v1/auth/logout") {
    ctx.refresh.delete(body.refresh_token);
    return ctx.send(r.res, 204);
  }
  if (method === "GET" && path === "/api/v1/auth/oauth/config") return ctx.send(r.res, 200, ctx.config.oauth);
  if (method === "POST" && (path === "/api/v1/auth/oauth/google" || path === "/api/v1/auth/oauth/github")) {
    const provider = path.endsWith("google") ? "google" : "github";
    const issued = ctx.codes.get(body.code);
    if (!issued || issued.provider !== provider) return ctx.send(r.res, 400, { error: "invalid code" });
    if (provider === "google" && body.redirect_uri !== issued.redirectUri)
      return ctx.send(r.res, 400, { error: "redirect_uri mismatch" });
    ctx.codes.delete(body.code);
    return ctx.send(r.res, 200, ctx.signInAnswer(data.users[0], body));
  }
  if (method === "POST" && path.startsWith("/api/v1/auth/")) return ctx.send(r.res, 200, { ok: true });
  return false;
}
