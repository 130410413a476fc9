// A local workspace server for development and tests. It speaks the REST operations the front end calls
// (sign-in, account, workspaces, pages, favorites, databases), keeps its data in memory, records every
// request, and offers knobs under /__control/ to answer any status, delay or drop a connection. It also
// plays Google's and GitHub's authorization endpoints: they redirect straight back with a code and the
// state they were given.
//
//   node devserver/server.mjs [--port 8080]
//
// Control operations (JSON bodies):
//   POST /__control/rules   {method?, path, status?, body?, delayMs?, drop?, times?}  add a rule; `path`
//                           matches the request path exactly, or as a prefix when it ends with "*"
//   POST /__control/config  {expiresIn?, oauth?: {google_client_id, github_client_id}, providerError?,
//                           providerState?, promo?}
//   POST /__control/rules/clear  drop every rule
//   GET  /__control/log     the request log;  POST /__control/reset  rules, log, config and data anew
import http from "node:http";
import { randomUUID } from "node:crypto";
import { pathToFileURL } from "node:url";

const now = () => new Date().toISOString();

function seedData() {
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
  const page = (id, title, position) => ({
    id,
    workspace_id: ws.id,
    parent_id: null,
    title,
    icon: "",
    cover_image: null,
    content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: `${title} body` }] }] },
    position,
    page_type: "document",
    page_width: "lg",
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
    ],
    workspaces: [ws],
    pages: [page("p-1", "Getting started", 1), page("p-2", "Meeting notes", 2)],
    favorites: [],
    databases: [],
    rows: [],
  };
}

function defaultConfig() {
  return {
    expiresIn: 3600,
    oauth: { google_client_id: "google-client", github_client_id: "github-client" },
    providerError: null,
    providerState: null,
    promo: null,
    // Scripted answers of the assistant's stream, one per request: {status?, body?, events: [{event,
    // data}], stall?} (stall: keep the connection open after the events). Default: one delta and done.
    streamAttempts: [],
  };
}

export function createWorkspaceServer() {
  let data = seedData();
  let config = defaultConfig();
  let rules = [];
  const log = [];
  const access = new Map(); // access token -> user id
  const refresh = new Map(); // refresh token -> user id
  const codes = new Map(); // provider code -> {provider, redirectUri}

  const publicUser = (u) => {
    const { password: _password, ...rest } = u;
    return rest;
  };

  const issue = (user) => {
    const accessToken = `at-${randomUUID()}`;
    const refreshToken = `rt-${randomUUID()}`;
    access.set(accessToken, user.id);
    refresh.set(refreshToken, user.id);
    const answer = { access_token: accessToken, refresh_token: refreshToken, user: publicUser(user) };
    if (config.expiresIn !== undefined) answer.expires_in = config.expiresIn;
    return answer;
  };

  const signInAnswer = (user, body) => {
    const answer = issue(user);
    if (config.promo && body && body.promo_code) answer.promo_applied = config.promo;
    return answer;
  };

  function send(res, status, body, headers = {}) {
    const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
    res.writeHead(status, {
      "Content-Type": typeof body === "string" ? "text/plain" : "application/json",
      ...headers,
    });
    res.end(text);
  }

  function userOf(req) {
    const header = req.headers.authorization || "";
    const match = /^Bearer (.+)$/.exec(header);
    if (!match) return null;
    const id = access.get(match[1]);
    return id ? data.users.find((u) => u.id === id) ?? null : null;
  }

  function matchRule(method, path) {
    for (const rule of rules) {
      if (rule.method && rule.method.toUpperCase() !== method) continue;
      const hit = rule.path.endsWith("*") ? path.startsWith(rule.path.slice(0, -1)) : rule.path === path;
      if (!hit) continue;
      if (rule.times !== undefined) {
        if (rule.times <= 0) continue;
        rule.times -= 1;
      }
      return rule;
    }
    return null;
  }

  function handleControl(req, res, path, body) {
    if (path === "/__control/rules" && req.method === "POST") {
      rules.push({ ...body });
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/rules/clear" && req.method === "POST") {
      rules = [];
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/config" && req.method === "POST") {
      config = { ...config, ...body };
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/log") return send(res, 200, log);
    if (path === "/__control/reset" && req.method === "POST") {
      reset();
      return send(res, 200, { ok: true });
    }
    return send(res, 404, { error: "unknown control operation" });
  }

  function handleProvider(res, url, provider, jsonRedirect) {
    const redirectUri = url.searchParams.get("redirect_uri") || "";
    const state = url.searchParams.get("state");
    const target = new URL(redirectUri);
    if (config.providerError) {
      target.searchParams.set("error", config.providerError);
    } else {
      const code = `${provider}-code-${randomUUID()}`;
      codes.set(code, { provider, redirectUri });
      target.searchParams.set("code", code);
    }
    const sentState = config.providerState ?? state;
    if (sentState !== null) target.searchParams.set("state", sentState);
    // The bridge stand-in plays the loopback listener: it asks for the redirect as JSON instead of
    // following it to a port nobody listens on.
    if (jsonRedirect) return send(res, 200, { location: target.toString() });
    res.writeHead(302, { Location: target.toString() });
    res.end();
  }

  function api(req, res, method, path, url, body) {
    const seg = path.split("/").filter(Boolean).slice(2); // after /api/v1
    const user = userOf(req);
    const needUser = () => {
      if (!user) {
        send(res, 401, { error: "unauthorized" });
        return false;
      }
      return true;
    };

    // sign-in
    if (method === "POST" && path === "/api/v1/auth/login") {
      const found = data.users.find((u) => u.email === body.email && u.password === body.password);
      if (!found) return send(res, 401, { error: "Invalid email or password" });
      return send(res, 200, issue(found));
    }
    if (method === "POST" && path === "/api/v1/auth/register") {
      if (data.users.some((u) => u.email === body.email)) return send(res, 409, { error: "Email already registered" });
      const created = {
        id: `u-${randomUUID()}`,
        email: body.email,
        name: body.name || "",
        password: body.password,
        is_admin: false,
        created_at: now(),
        updated_at: now(),
      };
      data.users.push(created);
      return send(res, 201, signInAnswer(created, body));
    }
    if (method === "POST" && path === "/api/v1/auth/refresh") {
      const id = refresh.get(body.refresh_token);
      if (!id) return send(res, 401, { error: "invalid refresh token" });
      refresh.delete(body.refresh_token);
      return send(res, 200, issue(data.users.find((u) => u.id === id)));
    }
    if (method === "POST" && path === "/api/v1/auth/logout") {
      refresh.delete(body.refresh_token);
      return send(res, 204);
    }
    if (method === "GET" && path === "/api/v1/auth/oauth/config") return send(res, 200, config.oauth);
    if (method === "POST" && (path === "/api/v1/auth/oauth/google" || path === "/api/v1/auth/oauth/github")) {
      const provider = path.endsWith("google") ? "google" : "github";
      const issued = codes.get(body.code);
      if (!issued || issued.provider !== provider) return send(res, 400, { error: "invalid code" });
      if (provider === "google" && body.redirect_uri !== issued.redirectUri)
        return send(res, 400, { error: "redirect_uri mismatch" });
      codes.delete(body.code);
      return send(res, 200, signInAnswer(data.users[0], body));
    }
    if (method === "POST" && path.startsWith("/api/v1/auth/")) return send(res, 200, { ok: true });

    if (!needUser()) return;

    if (method === "POST" && path === "/api/v1/ai/chat/stream") {
      const attempt = config.streamAttempts.shift() ?? {
        events: [
          { event: "delta", data: { text: "Hello" } },
          { event: "done", data: { credits_used: 1 } },
        ],
      };
      if (attempt.status && attempt.status !== 200) return send(res, attempt.status, attempt.body ?? { error: "unavailable" });
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
      res.flushHeaders();
      for (const e of attempt.events ?? []) res.write(`event: ${e.event}\ndata: ${JSON.stringify(e.data)}\n\n`);
      if (!attempt.stall) res.end();
      return;
    }
    if (method === "GET" && path === "/api/v1/me") return send(res, 200, publicUser(user));
    if (method === "PATCH" && path === "/api/v1/me") {
      user.name = body.name ?? user.name;
      return send(res, 200, publicUser(user));
    }
    if (method === "GET" && path === "/api/v1/me/storage") return send(res, 200, { used_bytes: 0, files: [] });
    if (method === "GET" && path === "/api/v1/workspaces") return send(res, 200, data.workspaces);
    if (method === "GET" && path === "/api/v1/favorites") return send(res, 200, data.favorites);
    if (method === "GET" && path === "/api/v1/admin/stats")
      return send(res, 200, { users: data.users.length, workspaces: data.workspaces.length, pages: data.pages.length });

    if (seg[0] === "workspaces" && seg[1]) {
      const ws = data.workspaces.find((w) => w.id === seg[1]);
      if (!ws) return send(res, 404, { error: "Workspace not found" });
      if (seg.length === 2 && method === "GET") return send(res, 200, ws);
      if (seg[2] === "pages" && seg.length === 3 && method === "GET")
        return send(res, 200, data.pages.filter((p) => p.workspace_id === ws.id));
      if (seg[2] === "pages" && seg[3] === "summary" && method === "GET")
        return send(
          res,
          200,
          data.pages
            .filter((p) => p.workspace_id === ws.id)
            .map(({ content, ...summary }) => ({
              ...summary,
              content_bytes: JSON.stringify(content ?? null).length,
              has_collab_doc: false,
            })),
        );
      if (seg[2] === "pages" && seg.length === 3 && method === "POST") {
        const created = {
          id: body.id || randomUUID(),
          workspace_id: ws.id,
          parent_id: body.parent_id ?? null,
          title: body.title ?? "",
          icon: body.icon ?? "",
          cover_image: null,
          content: null,
          position: data.pages.length + 1,
          page_type: "document",
          page_width: "lg",
          created_by: user.id,
          created_at: now(),
          updated_at: now(),
        };
        data.pages.push(created);
        return send(res, 201, created);
      }
      if (seg[2] === "search" && method === "GET") {
        const q = (url.searchParams.get("q") || "").toLowerCase();
        return send(
          res,
          200,
          data.pages
            .filter((p) => p.workspace_id === ws.id && p.title.toLowerCase().includes(q))
            .map((p) => ({ id: p.id, title: p.title, icon: p.icon, workspace_id: p.workspace_id })),
        );
      }
      if (seg[2] === "databases" && method === "GET")
        return send(res, 200, data.databases.filter((d) => d.workspace_id === ws.id));
    }
    if (seg[0] === "pages" && seg[1]) {
      const page = data.pages.find((p) => p.id === seg[1]);
      if (!page) return send(res, 404, { error: "Page not found" });
      if (seg.length === 2 && method === "GET") return send(res, 200, page);
      if (seg.length === 2 && method === "PATCH") {
        Object.assign(page, body, { updated_at: now() });
        return send(res, 200, page);
      }
      if (seg.length === 2 && method === "DELETE") {
        data.pages = data.pages.filter((p) => p !== page);
        return send(res, 204);
      }
      if (seg[2] === "favorite" && method === "POST") {
        const fav = {
          id: randomUUID(),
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
        return send(res, 201, fav);
      }
      if (seg[2] === "favorite" && method === "DELETE") {
        data.favorites = data.favorites.filter((f) => f.page_id !== page.id);
        return send(res, 204);
      }
    }
    return send(res, 404, { error: "not found" });
  }

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString("utf8");
    if (!text) return { text, json: {} };
    try {
      return { text, json: JSON.parse(text) };
    } catch {
      return { text, json: {} };
    }
  }

  const handler = async (req, res) => {
    const url = new URL(req.url, "http://localhost");
    const path = url.pathname;
    const method = req.method.toUpperCase();
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, PATCH, PUT, DELETE, OPTIONS");
    res.setHeader("Access-Control-Allow-Headers", "Content-Type, Authorization, Accept, X-Redirect-As-Json");
    if (method === "OPTIONS") {
      res.writeHead(204);
      return res.end();
    }
    const { text, json } = await readBody(req);
    if (path.startsWith("/__control/")) return handleControl(req, res, path, json);
    log.push({
      method,
      path,
      query: url.search,
      authorization: req.headers.authorization ?? null,
      body: text === "" ? null : json,
      at: Date.now(),
    });
    if (path === "/fake-google/o/oauth2/v2/auth") return handleProvider(res, url, "google", req.headers["x-redirect-as-json"] === "1");
    if (path === "/fake-github/login/oauth/authorize") return handleProvider(res, url, "github", req.headers["x-redirect-as-json"] === "1");

    const rule = matchRule(method, path);
    if (rule) {
      if (rule.delayMs) await new Promise((r) => setTimeout(r, rule.delayMs));
      if (rule.drop) {
        req.socket.destroy();
        return;
      }
      if (rule.status !== undefined) {
        if (rule.status === 204) return send(res, 204);
        return send(res, rule.status, rule.body === undefined ? "" : rule.body);
      }
    }
    if (path === "/health") return send(res, 200, { status: "ok" });
    if (path.startsWith("/api/v1/")) return api(req, res, method, path, url, json);
    return send(res, 404, { error: "not found" });
  };
  const servers = [];

  function reset() {
    data = seedData();
    config = defaultConfig();
    rules = [];
    log.length = 0;
    access.clear();
    refresh.clear();
    codes.clear();
  }

  return {
    log,
    addRule: (rule) => rules.push({ ...rule }),
    setConfig: (patch) => {
      config = { ...config, ...patch };
    },
    reset,
    /** Listens on one more address (127.0.0.1 unless another host is given); resolves to its base URL. */
    listen(port = 0, host = "127.0.0.1") {
      const server = http.createServer(handler);
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, host, () => {
          servers.push(server);
          const address = server.address();
          const shown = address.family === "IPv6" ? `[${address.address}]` : address.address;
          resolve(`http://${shown}:${address.port}`);
        });
      });
    },
    close() {
      return Promise.all(
        servers.splice(0).map(
          (server) =>
            new Promise((resolve) => {
              server.closeAllConnections?.();
              server.close(() => resolve());
            }),
        ),
      );
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  const at = process.argv.indexOf("--port");
  const port = at >= 0 ? Number(process.argv[at + 1]) : 8080;
  const instance = createWorkspaceServer();
  instance.listen(port).then((url) => console.log(`workspace server listening on ${url}`));
  // "localhost" may resolve to ::1 as well as 127.0.0.1.
  instance.listen(port, "::1").catch(() => {});
}
