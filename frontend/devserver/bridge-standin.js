// A stand-in for the desktop shell's native bridge, for tests and for running the front end in a plain
// browser. It answers the program's commands from an in-memory local cache (kept in localStorage under
// "__standin_db" so it survives reloads, as the native database survives restarts), delivers events
// between listeners, and plays the loopback sign-in listener by asking the fake providers of the local
// workspace server where they would redirect.
//   installBridgeStandIn(window, { updatePhase })   window.__standin.calls / .overrides / .emit(event, payload)
//
// The commands of further areas live in devserver/standin/*.js; each file, loaded before this one is
// installed, adds a function to globalThis.__standinAreas that receives the stand-in's helpers
// ({win, standin, db, table, queue, enqueue, noRow, byPosition, save}) and answers its commands by name.
(function (root) {
  function installBridgeStandIn(win, options) {
    options = options || {};
    const storageKey = "__standin_db";
    const load = () => {
      try {
        return JSON.parse(win.localStorage.getItem(storageKey) || "null") || {};
      } catch {
        return {};
      }
    };
    let db = load();
    // A benchmark sets standin.keepInMemory: the native cache does no such writing on the page's thread.
    const save = () => standin.keepInMemory || win.localStorage.setItem(storageKey, JSON.stringify(db));
    const table = (name) => (db[name] = db[name] || {});
    const noRow = () => Promise.reject("Query returned no rows");
    const callbacks = new Map();
    const listeners = new Map(); // event -> Map(eventId -> handlerId)
    let nextId = 1;
    const standin = {
      calls: [],
      overrides: {},
      updatePhase: options.updatePhase || { phase: "upToDate" },
      restarts: 0,
      emit(event, payload) {
        const forEvent = listeners.get(event);
        if (!forEvent) return;
        for (const [eventId, handlerId] of forEvent) {
          const cb = callbacks.get(handlerId);
          if (cb) cb({ event, id: eventId, payload });
        }
      },
      reset() {
        db = {};
        save();
      },
    };
    const byPosition = (a, b) => (a.position || 0) - (b.position || 0);
    const queue = () => (db.queue = db.queue || []);
    // A page as the server sent it, remembering the server version a later local edit is based on.
    const serverCopy = (page) => ({ ...page, dirty: false, server_updated_at: page.updated_at || null });
    const enqueue = (operation, entity_type, entity_id, payload) => {
      db.nextEntry = (db.nextEntry || 0) + 1;
      const entry = {
        id: db.nextEntry,
        operation,
        entity_type,
        entity_id,
        payload: typeof payload === "string" ? payload : JSON.stringify(payload),
        status: "pending",
        retries: 0,
        last_error: null,
      };
      queue().push(entry);
      save();
      return entry;
    };
    standin.enqueue = enqueue;
    standin.queue = () => queue();
    const counts = () => ({
      pending: queue().filter((e) => e.status === "pending").length,
      failed: queue().filter((e) => e.status === "failed").length,
      conflicts: queue().filter((e) => e.status === "conflict").length,
    });
    const commands = {
      set_server_url: () => null,
      check_server_reachable: async ({ server_url }) => {
        try {
          const r = await win.fetch(server_url.replace(/\/+$/, "") + "/health");
          return r.status >= 200 && r.status < 300;
        } catch {
          return false;
        }
      },
      update_status: () => standin.updatePhase,
      clear_local_cache: () => {
        db = {};
        return null;
      },
      cache_user: ({ user }) => {
        db.user = {
          id: user.id,
          email: user.email,
          name: user.name,
          is_admin: !!user.is_admin,
          created_at: "",
          updated_at: "",
        };
        return null;
      },
      get_cached_user: () => (db.user ? db.user : noRow()),
      cache_workspaces: ({ workspaces }) => {
        db.workspaces = {};
        for (const w of workspaces) db.workspaces[w.id] = w;
        return null;
      },
      get_cached_workspaces: () => Object.values(table("workspaces")).sort((a, b) => (a.name < b.name ? -1 : 1)),
      cache_workspace: ({ workspace }) => {
        table("workspaces")[workspace.id] = workspace;
        return null;
      },
      get_cached_workspace: ({ workspace_id }) => table("workspaces")[workspace_id] || noRow(),
      cache_pages: ({ workspace_id, pages }) => {
        const t = table("pages");
        for (const [id, p] of Object.entries(t)) if (p.workspace_id === workspace_id && !p.dirty) delete t[id];
        for (const p of pages) if (!(t[p.id] && t[p.id].dirty)) t[p.id] = serverCopy(p);
        return [];
      },
      get_cached_pages: ({ workspace_id }) =>
        Object.values(table("pages"))
          .filter((p) => p.workspace_id === workspace_id)
          .sort(byPosition),
      // Summaries replace the workspace's clean pages; a page with local changes keeps them, and a stored
      // body stays with its page.
      cache_page_meta: ({ workspace_id, summaries }) => {
        const t = table("pages");
        const listed = new Set(summaries.map((s) => s.id));
        for (const [id, p] of Object.entries(t))
          if (p.workspace_id === workspace_id && !p.dirty && !listed.has(id)) delete t[id];
        for (const s of summaries) {
          if (t[s.id] && t[s.id].dirty) continue;
          const { content_bytes: _bytes, ...summary } = s;
          t[s.id] = serverCopy({ content: null, ...(t[s.id] || {}), ...summary, workspace_id });
        }
        return null;
      },
      get_cached_page_summaries: ({ workspace_id }) =>
        Object.values(table("pages"))
          .filter((p) => p.workspace_id === workspace_id)
          .sort(byPosition),
      cache_page: ({ page }) => {
        const t = table("pages");
        if (!(t[page.id] && t[page.id].dirty)) t[page.id] = serverCopy(page);
        return [];
      },
      get_cached_page: ({ page_id }) => table("pages")[page_id] || noRow(),
      search_cached_pages: ({ workspace_id, query }) =>
        Object.values(table("pages")).filter(
          (p) =>
            p.workspace_id === workspace_id &&
            String(p.title || "")
              .toLowerCase()
              .includes(query.toLowerCase()),
        ),
      mark_page_viewed: () => null,
      cache_favorites: ({ favorites }) => {
        db.favorites = favorites;
        return null;
      },
      get_cached_favorites: () => (db.favorites || []).slice().sort(byPosition),
      // A page made on this device starts at position 0, width "lg", as the native command writes it.
      create_page_locally: (a) => {
        const now = new Date().toISOString();
        const page = {
          id: a.page_id,
          workspace_id: a.workspace_id,
          parent_id: a.parent_id,
          title: a.title,
          icon: a.icon,
          cover_image: "",
          content: null,
          position: 0,
          page_type: "document",
          page_width: "lg",
          created_by: a.created_by,
          created_at: now,
          updated_at: now,
          dirty: true,
        };
        table("pages")[page.id] = page;
        enqueue("createPage", "page", page.id, {
          icon: a.icon,
          parent_id: a.parent_id,
          title: a.title,
          workspace_id: a.workspace_id,
        });
        return page;
      },
      update_page_locally: ({ page_id, params }) => {
        const page = table("pages")[page_id];
        if (!page) return noRow();
        const { content: _content, clear_parent, ...rest } = params;
        Object.assign(page, params, { dirty: true, updated_at: new Date().toISOString() });
        delete page.clear_parent;
        if (clear_parent === true) page.parent_id = null;
        // Like the native edit: a patch of nothing but content queues nothing; an update carries the
        // server version it was based on.
        const change = clear_parent === undefined ? rest : { ...rest, clear_parent };
        if (Object.keys(change).length > 0)
          enqueue("updatePage", "page", page_id, {
            ...change,
            ...(page.server_updated_at ? { base_updated_at: page.server_updated_at } : {}),
          });
        return page;
      },
      get_sync_queue_entries: () =>
        queue()
          .filter((e) => e.status === "pending")
          .sort((a, b) => a.id - b.id),
      get_failed_sync_entries: () =>
        queue()
          .filter((e) => e.status !== "pending")
          .sort((a, b) => a.id - b.id),
      get_unsent_sync_entries: () =>
        queue()
          .slice()
          .sort((a, b) => a.id - b.id),
      delete_sync_queue_entry: ({ entry_id }) => {
        db.queue = queue().filter((e) => e.id !== entry_id);
        return null;
      },
      clear_dirty_flag: ({ entity_type, entity_id }) => {
        // A database's flag is its page's.
        const pageId = entity_type === "database" ? table("databases")[entity_id]?.page_id : entity_id;
        if ((entity_type === "page" || entity_type === "database") && table("pages")[pageId])
          table("pages")[pageId].dirty = false;
        if (entity_type === "row" && table("database_rows")[entity_id]) table("database_rows")[entity_id].dirty = false;
        return null;
      },
      report_replay_outcome: ({ outcome }) => {
        (standin.reports = standin.reports || []).push(outcome);
        const c = counts();
        const status = c.failed + c.conflicts > 0 ? "error" : c.pending > 0 ? "syncing" : "synced";
        standin.emit("sync-status", { status, pending: c.pending, failed: c.failed, conflicts: c.conflicts });
        return null;
      },
      oauth_loopback_redirect_uri: ({ provider }) => `http://127.0.0.1:44567/auth/callback/${provider}`,
      oauth_loopback_authorize: async ({ auth_url }) => {
        const r = await win.fetch(auth_url, { headers: { "X-Redirect-As-Json": "1" } });
        const { location } = await r.json();
        const q = new URL(location).searchParams;
        return { code: q.get("code"), state: q.get("state"), error: q.get("error") };
      },
      "plugin:event|listen": ({ event, handler }) => {
        const id = nextId++;
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        return id;
      },
      "plugin:event|unlisten": ({ event, eventId }) => {
        listeners.get(event)?.delete(eventId);
        return null;
      },
      "plugin:event|emit": ({ event, payload }) => {
        standin.emit(event, payload);
        return null;
      },
      "plugin:window|is_maximized": () => false,
      "plugin:window|start_dragging": () => null,
      "plugin:window|toggle_maximize": () => null,
      "plugin:window|minimize": () => null,
      "plugin:window|close": () => null,
      "plugin:process|restart": () => {
        standin.restarts += 1;
        return null;
      },
    };
    const areaHelpers = { win, standin, db: () => db, table, queue, enqueue, noRow, byPosition, save };
    for (const area of root.__standinAreas || []) Object.assign(commands, area(areaHelpers));
    win.__standin = standin;
    win.__TAMRI_INTERNALS__ = {
      metadata: { currentWindow: { label: "main" } },
      transformCallback(cb) {
        const id = nextId++;
        callbacks.set(id, cb);
        return id;
      },
      unregisterCallback(id) {
        callbacks.delete(id);
      },
      async invoke(cmd, args) {
        standin.calls.push({ cmd, args });
        const handler = standin.overrides[cmd] || commands[cmd];
        if (!handler) throw `Command ${cmd} not found`;
        const answer = await handler(args || {});
        if (!cmd.startsWith("get_") && !cmd.startsWith("plugin:") && !cmd.startsWith("check_")) save();
        // Answers cross the channel as JSON: the page never holds the stand-in's own objects.
        return answer === undefined ? null : JSON.parse(JSON.stringify(answer));
      },
    };
    return standin;
  }
  if (typeof module === "object" && module.exports) module.exports = { installBridgeStandIn };
  root.installBridgeStandIn = installBridgeStandIn;
})(typeof globalThis !== "undefined" ? globalThis : this);
