// Files and the page cache's prefetch bookkeeping in the bridge stand-in: cached files and pending
// uploads (rows of "cached_files", bytes kept as base64), their listing, the rewriting of file URLs in
// cached page bodies, and the headroom, candidates and size
// records that the prefetch planner reads and writes (a cached body belongs to the server version the
// page was cached at, as in the native page cache).
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ table }) => {
  const PAGE_CACHE_MAX_BYTES = 52428800;
  const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
  const decodedLength = (text) => {
    if (!BASE64.test(text)) throw "Invalid padding";
    return (text.length / 4) * 3 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0);
  };
  const storedName = (id, filename) => {
    const dot = filename.lastIndexOf(".");
    const name = `${id}.${(dot >= 0 ? filename.slice(dot + 1) : filename).toLowerCase()}`;
    if (/[/\\]|\.\./.test(name)) throw `invalid stored file name: ${name}`;
    return name;
  };
  const files = () => table("cached_files");
  const nowText = () => new Date().toISOString().slice(0, 19).replace("T", " ");
  const pages = () => table("pages");
  const bodyBytes = (p) => (p.content == null ? 0 : JSON.stringify(p.content).length);
  return {
    cache_file_data: ({ file_id, data_base64, filename, content_type, server_url, page_id }) => {
      const size = decodedLength(data_base64);
      const id = storedName(file_id, filename);
      files()[id] = {
        id,
        local_path: id,
        filename,
        content_type,
        size_bytes: size,
        server_url,
        page_id: page_id ?? null,
        data: data_base64,
      };
      return null;
    },
    save_pending_upload: ({ temp_id, data_base64, filename, content_type }) => {
      const size = decodedLength(data_base64);
      const name = storedName(temp_id, filename);
      files()[temp_id] = {
        id: temp_id,
        local_path: `pending/${name}`,
        filename,
        content_type,
        size_bytes: size,
        server_url: "",
        data: data_base64,
      };
      return null;
    },
    read_pending_upload: ({ temp_id }) => {
      const row = files()[temp_id];
      return row ? row.data : Promise.reject("pending file not found: Query returned no rows");
    },
    delete_pending_upload: ({ temp_id }) => {
      delete files()[temp_id];
      return null;
    },
    list_cached_file_urls: () =>
      Object.values(files())
        .filter((f) => f.server_url)
        .map((f) => ({ server_url: f.server_url, local_url: `tamri-local://localhost/${f.id}` })),
    rewrite_file_urls_in_pages: ({ old_url, new_url }) => {
      let changed = 0;
      for (const page of Object.values(pages())) {
        if (page.content == null) continue;
        const text = JSON.stringify(page.content);
        if (!text.includes(old_url)) continue;
        page.content = JSON.parse(text.split(old_url).join(new_url));
        changed += 1;
      }
      return changed;
    },
    mark_page_viewed: ({ page_id }) => {
      if (!page_id) return Promise.reject("page_id is required");
      if (pages()[page_id]) pages()[page_id].last_viewed_at = nowText();
      return null;
    },
    get_page_cache_headroom: () => {
      let used = 0;
      for (const p of Object.values(pages())) used += bodyBytes(p) + (p.yjs_state_bytes || 0) + (p.db_bytes || 0);
      return Math.max(0, PAGE_CACHE_MAX_BYTES - used);
    },
    get_prefetch_candidates: ({ workspace_id }) =>
      Object.values(pages())
        .filter((p) => p.workspace_id === workspace_id)
        .map((p) => ({
          id: p.id,
          has_content: p.content != null,
          content_bytes: bodyBytes(p),
          yjs_state_bytes: p.yjs_state_bytes || 0,
          db_bytes: p.db_bytes || 0,
          cached_for: p.content != null ? (p.server_updated_at ?? null) : null,
          last_viewed_at: p.last_viewed_at ?? null,
          page_type: p.page_type || "document",
          dirty: !!p.dirty,
          prefetch_attempts: p.prefetch_attempts || 0,
          prefetch_failed_at: p.prefetch_failed_at ?? null,
        })),
    record_prefetch_failure: ({ page_id }) => {
      const p = pages()[page_id];
      if (p) {
        p.prefetch_attempts = (p.prefetch_attempts || 0) + 1;
        p.prefetch_failed_at = nowText();
      }
      return null;
    },
    record_yjs_state_bytes: ({ page_id, bytes }) => {
      if (bytes < 0) return Promise.reject("bytes must not be negative");
      if (pages()[page_id]) pages()[page_id].yjs_state_bytes = bytes;
      return null;
    },
    record_db_bytes: ({ page_id, bytes }) => {
      if (bytes < 0) return Promise.reject("bytes must not be negative");
      if (pages()[page_id]) pages()[page_id].db_bytes = bytes;
      return null;
    },
  };
});
