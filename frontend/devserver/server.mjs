// A local workspace server for development and tests. It speaks the REST operations the front end calls
// (sign-in, account, workspaces, pages, favorites, databases, ...), keeps its data in memory, records every
// request, and offers knobs under /__control/ to answer any status, delay or drop a connection. It also
// plays Google's and GitHub's authorization endpoints: they redirect straight back with a code and the
// state they were given. The operations live in routes/, one module per area; each module's `handle`
// answers the requests of its area and returns false for the others.
//
//   node devserver/server.mjs [--port 8080] [--demo] [--stop-with-parent]
//
// --demo serves the demo workspace of demo.mjs instead of the tests' seed and prints its sign-in;
// --stop-with-parent ends the server when the process that started it is gone. When the port is taken
// the server says so in one line and exits with status 3.
//
// Control operations (JSON bodies):
//   POST /__control/rules   {method?, path, status?, body?, delayMs?, drop?, times?}  add a rule; `path`
//                           matches the request path exactly, or as a prefix when it ends with "*"
//   POST /__control/config  {expiresIn?, oauth?: {google_client_id, github_client_id}, providerError?,
//                           providerState?, promo?, versionIntervalMs?}
//   POST /__control/rules/clear  drop every rule
//   GET  /__control/log     the request log;  POST /__control/reset  rules, log, config and data anew
//   POST /__control/seed    {seed: "demo"}  the demo workspace's data in place of the current data (until
//                           the next reset, which returns to the server's own seed)
//   POST /__control/collab/disconnect  drop every open collaboration connection
// Route modules may add control operations of their own (an exported `control(ctx, r)`): e.g.
// POST /__control/pages/{id} {title, ..., by?} (another user changes a page, renewing its updated_at) in
// routes/workspaces.mjs, account e-mails and their tokens in routes/recovery.mjs.
//
// The collaboration service (collab.mjs) answers WebSocket upgrades on /collab of every listener; a rule
// for GET /collab with `drop` or a status refuses them.
import http from "node:http";
import { randomUUID } from "node:crypto";
import { pathToFileURL } from "node:url";
import { seedData } from "./data.mjs";
import * as authRoutes from "./routes/auth.mjs";
import * as accountRoutes from "./routes/account.mjs";
import * as workspaceRoutes from "./routes/workspaces.mjs";
import * as recoveryRoutes from "./routes/recovery.mjs";
import * as invitationRoutes from "./routes/invitations.mjs";
import * as sharingRoutes from "./routes/sharing.mjs";
import * as databaseRoutes from "./routes/databases.mjs";
import * as collabRoutes from "./routes/collab.mjs";
import * as fileRoutes from "./routes/files.mjs";
import { createCollabService } from "./collab.mjs";
import { DEMO_USERS, demoData } from "./demo.mjs";

// Operations that need no signed-in user, then those that do, in the order they are asked. The
// invitation and shared-link modules answer anonymous readers and check the user where they need one.
const PUBLIC_ROUTES = [recoveryRoutes, authRoutes, invitationRoutes, sharingRoutes];
const USER_ROUTES = [fileRoutes, accountRoutes, databaseRoutes, workspaceRoutes, collabRoutes];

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
    // How long one user's stores of a page keep adding to the same version (0: a version per store).
    versionIntervalMs: 60_000,
  };
}

/** The server; `seed` gives the data every start and reset begins from (the tests' seed by default). */
export function createWorkspaceServer({ seed = seedData } = {}) {
  let data = seed();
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

  // What the route modules see: the live data and configuration, and the server's helpers.
  const ctx = {
    get data() {
      return data;
    },
    get config() {
      return config;
    },
    send: (...args) => {
      send(...args);
      return true;
    },
    issue: (user) => issue(user),
    signInAnswer: (user, body) => signInAnswer(user, body),
    publicUser: (user) => publicUser(user),
    refresh,
    codes,
    /** The user an access token belongs to, or null. */
    userForToken: (token) => {
      const id = access.get(token);
      return id ? (data.users.find((u) => u.id === id) ?? null) : null;
    },
  };

  const collab = createCollabService(ctx);

  function send(res, status, body, headers = {}) {
    const text = body === undefined ? "" : typeof body === "string" ? body : JSON.stringify(body);
    res.writeHead(status, {
      "Content-Type": typeof body === "string" ? "text/plain" : "application/json",
      ...headers,
    });
    res.end(text);
  }

  function userOf(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization || "");
    return match ? ctx.userForToken(match[1]) : null;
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

  async function handleControl(req, res, path, body, url) {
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
    if (path === "/__control/collab/disconnect" && req.method === "POST") {
      collab.closeConnections();
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/reset" && req.method === "POST") {
      reset();
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/seed" && req.method === "POST" && body.seed === "demo") {
      collab.closeConnections();
      collab.forget();
      data = demoData({ baseUrl: `http://${req.headers.host}` });
      return send(res, 200, { ok: true });
    }
    const r = { req, res, method: req.method.toUpperCase(), path, url, body, user: null };
    for (const routes of [...PUBLIC_ROUTES, ...USER_ROUTES])
      if (typeof routes.control === "function" && (await routes.control(ctx, r)) !== false) return;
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

  async function api(req, res, method, path, url, body, raw) {
    const r = {
      req,
      res,
      method,
      path,
      url,
      body,
      raw,
      seg: path.split("/").filter(Boolean).slice(2),
      user: userOf(req),
    };
    for (const routes of PUBLIC_ROUTES) if ((await routes.handle(ctx, r)) !== false) return;
    if (!r.user) return send(res, 401, { error: "unauthorized" });
    for (const routes of USER_ROUTES) if ((await routes.handle(ctx, r)) !== false) return;
    return send(res, 404, { error: "not found" });
  }

  async function readBody(req) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const raw = Buffer.concat(chunks);
    const text = raw.toString("utf8");
    if (!text) return { text, raw, json: {} };
    try {
      return { text, raw, json: JSON.parse(text) };
    } catch {
      return { text, raw, json: {} };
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
    const { text, raw, json } = await readBody(req);
    if (path.startsWith("/__control/")) return handleControl(req, res, path, json, url);
    log.push({
      method,
      path,
      query: url.search,
      authorization: req.headers.authorization ?? null,
      body: text === "" ? null : json,
      at: Date.now(),
    });
    if (path === "/fake-google/o/oauth2/v2/auth")
      return handleProvider(res, url, "google", req.headers["x-redirect-as-json"] === "1");
    if (path === "/fake-github/login/oauth/authorize")
      return handleProvider(res, url, "github", req.headers["x-redirect-as-json"] === "1");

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
    if (path.startsWith("/api/v1/")) return api(req, res, method, path, url, json, raw);
    return send(res, 404, { error: "not found" });
  };
  const servers = [];

  function reset() {
    collab.closeConnections();
    collab.forget();
    data = seed();
    config = defaultConfig();
    rules = [];
    log.length = 0;
    access.clear();
    refresh.clear();
    codes.clear();
  }

  return {
    log,
    /** The live data (tests may plant records in it directly). */
    get data() {
      return data;
    },
    addRule: (rule) => rules.push({ ...rule }),
    /** Calls `listener` (page id, Yjs document) after every change of a page document (tests). */
    onCollabChange: (listener) => collab.onChange(listener),
    clearRules: () => {
      rules = [];
    },
    setConfig: (patch) => {
      config = { ...config, ...patch };
    },
    reset,
    /** Forgets every session, as a restarted service does: access and refresh tokens answer 401 from
     *  now on; the data stays. */
    forgetSessions() {
      access.clear();
      refresh.clear();
    },
    /** Listens on one more address (127.0.0.1 unless another host is given); resolves to its base URL. */
    listen(port = 0, host = "127.0.0.1") {
      // An idle connection is kept well past the clients' own keep-alive time: when this process is busy
      // for a few seconds, the server's clean-up of a connection it took for idle could otherwise close it
      // just as a client sends its next request on it (which a client reports as a failed transport).
      const server = http.createServer({ keepAliveTimeout: 65_000 }, handler);
      collab.attach(server, (req) => {
        const rule = matchRule("GET", new URL(req.url, "http://localhost").pathname);
        return Boolean(rule && (rule.drop || rule.status !== undefined));
      });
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
    /** Stops every listener and drops every collaboration connection; the data stays, so `listen` again
     *  brings the same server back. */
    close() {
      collab.closeConnections();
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
  const demo = process.argv.includes("--demo");
  const instance = createWorkspaceServer(demo ? { seed: () => demoData({ baseUrl: `http://localhost:${port}` }) } : {});
  const taken = (error) => {
    if (error?.code !== "EADDRINUSE") throw error;
    console.error(`port ${port} is taken by another program; the local workspace server cannot start`);
    process.exit(3);
  };
  // "localhost" may resolve to ::1 as well as 127.0.0.1: both must be ours, though a machine without
  // IPv6 has only the first.
  const url = await instance.listen(port).catch(taken);
  await instance.listen(port, "::1").catch((error) => (error?.code === "EADDRINUSE" ? taken(error) : undefined));
  console.log(`workspace server listening on ${url}${demo ? " with the demo workspace" : ""}`);
  if (demo) {
    const [first, second] = DEMO_USERS;
    console.log(`demo sign-in: ${first.email} / ${first.password}`);
    console.log(`second demo user, to try editing together: ${second.email} / ${second.password}`);
  }
  if (process.argv.includes("--stop-with-parent")) {
    const parent = process.ppid;
    setInterval(() => process.ppid !== parent && process.exit(0), 1000).unref();
  }
}
