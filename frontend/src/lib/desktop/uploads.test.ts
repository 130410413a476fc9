// Uploads of the desktop client: online (the picked bytes cached under the server's id, a card while a
// large file goes), offline (kept as a pending upload with a local address) and their replay.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { restoreFetchFileClasses } from "../../test/fileApi";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { NetworkError } from "../api/errors";
import { fileOperations } from "../api/files";
import { DesktopApiClient } from "./DesktopApiClient";
import { bytesToBase64 } from "./files";
import * as connectivity from "./connectivity";
import { loadInvoke } from "./invoke";
import { isCachedFileUrl, resetCachedFileMapForTests, resolveOfflineFileUrl } from "./offlineFileUrls";
import { UPLOAD_REPLAYED_EVENT, replayedUploadUrls } from "./replayedUploads";

restoreFetchFileClasses();

let server: TestServer;
let standin: QueueingStandIn;
let client: DesktopApiClient;

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 1, 2, 3, 250, 251, 252, 253]);
const picked = (name = "photo.png", bytes: Uint8Array = PNG, type = "image/png") =>
  new File([bytes as BlobPart], name, { type });

const serverFiles = (s: TestServer) => s.data.files;
const pendingCount = () => standin.queue().filter((e) => e.status === "pending").length;

beforeAll(async () => {
  server = await startServer();
});
afterAll(async () => {
  await server.close();
});
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  connectivity.resetConnectivityForTests();
  resetCachedFileMapForTests();
  standin = installStandIn() as QueueingStandIn;
  client = new DesktopApiClient({ baseUrl: server.url, uploadTimeoutMs: 1500 });
  await client.login("ada@example.com", "password123");
  await settle();
  standin.calls.length = 0;
});

describe("uploads", () => {
  it("online: uploads to the server, answers an absolute URL and caches the picked bytes under the server's id", async () => {
    const record = await client.uploadFile("ws-1", picked());
    const stored = serverFiles(server)[0];
    expect(Array.from(stored.bytes)).toEqual(Array.from(PNG));
    expect(stored).toMatchObject({ filename: "photo.png", content_type: "image/png", size_bytes: PNG.length });
    expect(record).toMatchObject({ id: stored.id, url: `${server.url}/api/v1/files/${stored.id}/content` });
    await settle();
    expect(called(standin, "cache_file_data")[0].args).toEqual({
      file_id: stored.id,
      data_base64: bytesToBase64(PNG),
      filename: "photo.png",
      content_type: "image/png",
      server_url: record.url,
    });
  });

  it("online: the copy is in the map of cached files as soon as it is cached, so the page shows it when the program goes offline", async () => {
    const record = await client.uploadFile("ws-1", picked("harbour.png"));
    // No change of connectivity in between: the upload's own cache write reloads the map.
    await vi.waitFor(() => expect(isCachedFileUrl(record.url)).toBe(true));
    connectivity.setOnline(false);
    expect(resolveOfflineFileUrl(record.url)).toBe(`tamri-local://localhost/${record.id}.png`);
  });

  it("shows a card while a large file uploads, and takes it away when the answer is in (also on failure)", async () => {
    const big = new Uint8Array(1_200_000).fill(7);
    // The signed-in session is shared; this client waits as long as a real upload of a megabyte may take
    // on a loaded machine (the shared one gives up after 1.5 s for the time-out cases).
    const patient = new DesktopApiClient({ baseUrl: server.url, uploadTimeoutMs: 20_000 });
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", delayMs: 1500, times: 1 });
    const upload = patient.uploadFile("ws-1", picked("scan.png", big));
    await vi.waitFor(
      () => expect(document.querySelector(".upload-progress")?.textContent).toBe("Uploading scan.png (1.1 MB)…"),
      {
        timeout: 10_000,
      },
    );
    expect(document.querySelector(".upload-progress [role=progressbar]")).not.toBeNull();
    expect((await upload).url).toMatch(/^http:\/\/.*\/api\/v1\/files\//);
    expect(document.querySelector(".upload-progress")).toBeNull();

    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/files",
      status: 413,
      body: { error: "File too large" },
      times: 1,
    });
    await expect(patient.uploadFile("ws-1", picked("scan.png", big))).rejects.toThrow("File too large");
    expect(document.querySelector(".upload-progress")).toBeNull();
    // A small file ends before a card could be read: none is shown.
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", delayMs: 200, times: 1 });
    const uploadsBefore = server.log.filter((r) => r.method === "POST" && r.path.endsWith("/files")).length;
    const small = patient.uploadFile("ws-1", picked());
    await vi.waitFor(
      () =>
        expect(server.log.filter((r) => r.method === "POST" && r.path.endsWith("/files")).length).toBe(
          uploadsBefore + 1,
        ),
      { timeout: 10_000 },
    );
    expect(document.querySelector(".upload-progress")).toBeNull();
    await small;
    // Two uploads of over a megabyte through the local server: more than the default budget on a loaded
    // machine.
  }, 30_000);

  it("offline: keeps a pending upload, queues its replay and answers its local URL at once", async () => {
    connectivity.setOnline(false);
    const record = await client.uploadFile("ws-1", picked("scan.PNG"));
    expect(record.url).toBe(`tamri-local://localhost/${record.id}`);
    expect(record).toMatchObject({ filename: "scan.PNG", content_type: "image/png", size_bytes: PNG.length });
    expect(record.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(called(standin, "save_pending_upload")[0].args).toEqual({
      temp_id: record.id,
      data_base64: bytesToBase64(PNG),
      filename: "scan.PNG",
      content_type: "image/png",
    });
    const [entry] = standin.queue();
    expect(entry).toMatchObject({ operation: "uploadFile", entity_type: "file", entity_id: record.id });
    expect(entry.payload).toBe(
      JSON.stringify({ workspace_id: "ws-1", temp_id: record.id, filename: "scan.PNG", content_type: "image/png" }),
    );
    expect(server.log.some((r) => r.path.endsWith("/files"))).toBe(false);
  });

  it("a transport failure turns the upload into a pending one; a refusal reaches the caller", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    standin.overrides.check_server_reachable = () => false;
    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/files",
      status: 413,
      body: { error: "File too large" },
      times: 1,
    });
    await expect(client.uploadFile("ws-1", picked())).rejects.toThrow("File too large");
    expect(connectivity.isOnline()).toBe(true);

    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", drop: true, times: 1 });
    const record = await client.uploadFile("ws-1", picked());
    expect(record.url.startsWith("tamri-local://localhost/")).toBe(true);
    expect(connectivity.isOnline()).toBe(false);
    expect(pendingCount()).toBe(1);
  });
});

describe("replay of a pending upload", () => {
  async function offlineUpload(name = "photo.png") {
    connectivity.setOnline(false);
    const record = await client.uploadFile("ws-1", picked(name));
    connectivity.setOnline(true);
    return record;
  }

  it("uploads asked for now go at once, alone, after a pass under way, and only once", async () => {
    standin.reports = [];
    await client.listPages("ws-1");
    await settle();
    const first = await offlineUpload("one.png");
    connectivity.setOnline(false);
    await client.updatePage("p-2", { title: "Renamed offline" });
    connectivity.setOnline(true);
    const second = await offlineUpload("two.png");
    // Only the second: the first and the rename wait for the engine's pass.
    await client.replayUploadsNow([second.id]);
    expect(serverFiles(server).map((f) => f.filename)).toEqual(["two.png"]);
    expect(replayedUploadUrls()[second.id]).toBe(`${server.url}/api/v1/files/${serverFiles(server)[0].id}/content`);
    expect(standin.queue().map((e) => e.operation)).toEqual(["uploadFile", "updatePage"]);
    expect(standin.reports).toEqual([{ synced: 1, failed: 0, conflicts: 0 }]);

    // Asked for while a full pass runs: it waits for that pass, which sends the upload; nothing twice.
    const pass = client.runReplay();
    const now = client.replayUploadsNow([first.id]);
    await Promise.all([pass, now]);
    expect(serverFiles(server).map((f) => f.filename)).toEqual(["two.png", "one.png"]);
    expect(standin.queue()).toEqual([]);
    expect(server.log.filter((r) => r.method === "PATCH")).toHaveLength(1);
  });

  it("uploads the pending file, points cached bodies at the server URL, caches it and cleans up", async () => {
    await client.listPages("ws-1");
    await settle();
    const record = await offlineUpload("photo.png");
    const announced: unknown[] = [];
    window.addEventListener(UPLOAD_REPLAYED_EVENT, (e) => announced.push((e as CustomEvent).detail));
    const localUrl = record.url;
    // A cached body (and a page cover, which is not a body) that hold the local URL.
    const invoke = await loadInvoke();
    const page = await invoke<Record<string, unknown>>("get_cached_page", { page_id: "p-1" });
    await invoke("cache_page", {
      page: {
        ...page,
        cover_image: localUrl,
        content: { type: "doc", content: [{ type: "image", attrs: { src: localUrl } }] },
      },
    });
    await client.runReplay();

    const stored = serverFiles(server)[0];
    expect(Array.from(stored.bytes)).toEqual(Array.from(PNG));
    const serverUrl = `${server.url}/api/v1/files/${stored.id}/content`;
    expect(standin.queue()).toEqual([]);
    const rewritten = await invoke<Record<string, unknown>>("get_cached_page", { page_id: "p-1" });
    expect(JSON.stringify(rewritten.content)).toContain(serverUrl);
    expect(JSON.stringify(rewritten.content)).not.toContain("tamri-local");
    expect(rewritten.cover_image).toBe(localUrl);
    expect(called(standin, "cache_file_data").at(-1)!.args).toMatchObject({
      file_id: stored.id,
      server_url: serverUrl,
    });
    await expect(invoke("read_pending_upload", { temp_id: record.id })).rejects.toThrow("pending file not found");
    expect(called(standin, "clear_dirty_flag").at(-1)!.args).toEqual({ entity_type: "file", entity_id: record.id });
    expect(standin.reports?.at(-1)).toEqual({ synced: 1, failed: 0, conflicts: 0 });

    // Open editors hear of it, and views keep showing the file through the server URL (offline too, from
    // the copy cached under the server's id).
    expect(announced).toEqual([{ tempId: record.id, url: serverUrl }]);
    expect(replayedUploadUrls()[record.id]).toBe(serverUrl);
    expect(resolveOfflineFileUrl(localUrl)).toBe(serverUrl);
    connectivity.setOnline(false);
    await settle();
    expect(resolveOfflineFileUrl(localUrl)).toBe(`tamri-local://localhost/${stored.id}.png`);
  });

  it("an upload answered 503 is dead-lettered as permanent with the server's text", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const record = await offlineUpload();
    server.addRule({
      method: "POST",
      path: "/api/v1/workspaces/ws-1/files",
      status: 503,
      body: { error: "Storage is down" },
    });
    await client.runReplay();
    const [entry] = standin.queue();
    expect(entry).toMatchObject({ entity_id: record.id, status: "failed", last_error: "Storage is down" });
    expect(called(standin, "mark_sync_entry_failed")[0].args).toMatchObject({ kind: "permanent" });
    expect(standin.reports?.at(-1)).toEqual({ synced: 0, failed: 1, conflicts: 0 });
    // The pending file stays for a retry or a discard.
    const invoke = await loadInvoke();
    await expect(invoke("read_pending_upload", { temp_id: record.id })).resolves.toBe(bytesToBase64(PNG));
  });

  it("an upload that times out stops the pass and stays pending", async () => {
    await offlineUpload("a.png");
    await offlineUpload("b.png");
    server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", delayMs: 5000 });
    await client.runReplay();
    expect(standin.queue().map((e) => e.status)).toEqual(["pending", "pending"]);
    expect(called(standin, "mark_sync_entry_failed")).toHaveLength(0);
    expect(server.log.filter((r) => r.path.endsWith("/files"))).toHaveLength(1);
    expect(standin.reports?.at(-1)).toEqual({ synced: 0, failed: 0, conflicts: 0 });
  });

  it("a pending file that cannot be read is dead-lettered with the native text", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const record = await offlineUpload();
    await (
      await loadInvoke()
    )("delete_pending_upload", { temp_id: record.id });
    await client.runReplay();
    expect(standin.queue()[0]).toMatchObject({
      status: "failed",
      last_error: "pending file not found: Query returned no rows",
    });
  });

  it("a failed clean-up is logged and the upload still counts as synced", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await offlineUpload();
    standin.overrides.rewrite_file_urls_in_pages = () => Promise.reject("database is locked");
    await client.runReplay();
    expect(standin.queue()).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[syncReplay] post-upload cleanup failed:", expect.any(Error));
    expect(called(standin, "cache_file_data")).toHaveLength(0);
    expect(called(standin, "delete_pending_upload")).toHaveLength(0);
  });
});

it("a NetworkError is what a dropped upload raises", async () => {
  server.addRule({ method: "POST", path: "/api/v1/workspaces/ws-1/files", drop: true, times: 1 });
  // The server's own upload, sent through the desktop client's transport (the desktop form would queue it).
  await expect(fileOperations(client).uploadFile("ws-1", picked())).rejects.toBeInstanceOf(NetworkError);
});
