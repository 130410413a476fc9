import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { restoreFetchFileClasses } from "../../test/fileApi";
import { called, installStandIn, settle, type QueueingStandIn } from "../../test/bridge";
import { DesktopApiClient } from "./DesktopApiClient";
import * as connectivity from "./connectivity";
import {
  base64ToBytes,
  bytesToBase64,
  collectFileRefs,
  downloadFile,
  fileIdFromUrl,
  fileNameFromUrl,
  prefetchPageFiles,
  saveFileToDevice,
} from "./files";
import { loadInvoke, type Invoke } from "./invoke";
import {
  isCachedFileUrl,
  refreshCachedFileMap,
  resetCachedFileMapForTests,
  resolveOfflineFileUrl,
} from "./offlineFileUrls";

restoreFetchFileClasses();

let server: TestServer;
let other: TestServer;
let standin: QueueingStandIn;
let client: DesktopApiClient;

const serverFiles = (s: TestServer) => s.data.files;

/** A file stored on a server, answered at `{base}/api/v1/files/{id}/content`. */
function seedFile(s: TestServer, id: string, bytes: Buffer, type = "image/png"): string {
  serverFiles(s).push({
    id,
    workspace_id: "ws-1",
    filename: `${id}.png`,
    content_type: type,
    size_bytes: bytes.length,
    url: `/api/v1/files/${id}/content`,
    created_by: "u-ada",
    created_at: "2026-02-01T00:00:00Z",
    bytes,
  });
  return `${s.url}/api/v1/files/${id}/content`;
}

beforeAll(async () => {
  server = await startServer();
  other = await startServer();
});
afterAll(async () => {
  await server.close();
  await other.close();
});
beforeEach(async () => {
  server.reset();
  other.reset();
  localStorage.clear();
  connectivity.resetConnectivityForTests();
  resetCachedFileMapForTests();
  standin = installStandIn() as QueueingStandIn;
  client = new DesktopApiClient({ baseUrl: server.url, uploadTimeoutMs: 1500 });
  await client.login("ada@example.com", "password123");
  await settle();
  standin.calls.length = 0;
});

describe("file URLs of page bodies", () => {
  it.each([
    ["http://h/api/v1/files/f1/content", "f1", "f1"],
    ["https://cdn.example/a/b/photo.png?size=2#x", "photo.png", "photo.png"],
    ["https://cdn.example/dir/", "dir", "dir"],
    ["https://cdn.example", "https://cdn.example", "file"],
    ["https://cdn.example/content", "content", "content"],
  ])("%s names the file %s (%s)", (url, id, name) => {
    expect(fileIdFromUrl(url)).toBe(id);
    expect(fileNameFromUrl(url)).toBe(name);
  });

  it("collects each web URL once, in document order, with the node's id and size", () => {
    const doc = {
      type: "doc",
      content: [
        {
          type: "image",
          attrs: { src: "https://a/1.png" },
          content: [{ type: "image", attrs: { src: "https://a/child.png" } }],
        },
        { type: "paragraph", content: [{ type: "image", attrs: { src: "https://a/1.png" } }] },
        { type: "fileAttachment", attrs: { url: "https://a/2.pdf", fileId: "f2", sizeBytes: 99 } },
        { type: "image", attrs: { src: "tamri-local://localhost/t1" } },
        { type: "image", attrs: { src: "data:image/png;base64,AAAA" } },
        { type: "image", attrs: { src: "javascript:alert(1)" } },
        { type: "image", attrs: { src: "/api/v1/files/x/content" } },
        { type: "image", attrs: { src: "" } },
        { type: "image", attrs: "https://a/not-attrs.png" },
        { type: "fileAttachment", attrs: { src: "https://a/wrong-attribute.pdf", fileId: 3, sizeBytes: "9" } },
        { type: "fileAttachment", attrs: { url: "HTTP://A/3.pdf", fileId: 3, sizeBytes: "9" } },
      ],
    };
    expect(collectFileRefs(doc)).toEqual([
      { url: "https://a/1.png" },
      { url: "https://a/child.png" },
      { url: "https://a/2.pdf", fileId: "f2", sizeBytes: 99 },
      { url: "HTTP://A/3.pdf" },
    ]);
    expect(collectFileRefs(null)).toEqual([]);
    expect(collectFileRefs("text")).toEqual([]);
  });

  it("base64 round-trips every byte value, padded", () => {
    const bytes = new Uint8Array(256).map((_, i) => i);
    const text = bytesToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString("base64"));
    expect(Array.from(base64ToBytes(text))).toEqual(Array.from(bytes));
    expect(bytesToBase64(new Uint8Array([1]))).toBe("AQ==");
  });
});

describe("downloads", () => {
  it("sends the access token to the API's origin only", async () => {
    const own = seedFile(server, "own", Buffer.from("own bytes"));
    const foreign = seedFile(other, "foreign", Buffer.from("foreign bytes"));
    // The other server refuses requests without a token, so it answers 401; what matters is what it was sent.
    const options = { apiBaseUrl: server.url, getToken: () => client.getToken() };
    const file = await downloadFile(own, new AbortController().signal, options);
    expect(new TextDecoder().decode(file.bytes)).toBe("own bytes");
    expect(file.base64).toBe(Buffer.from("own bytes").toString("base64"));
    expect(file.contentType).toBe("image/png");
    expect(file.filename).toBe("own.png");
    expect(server.log.at(-1)!.authorization).toBe(`Bearer ${client.getToken()}`);

    await expect(downloadFile(foreign, new AbortController().signal, options)).rejects.toMatchObject({
      status: 401,
      message: "file download failed: HTTP 401",
    });
    expect(other.log.at(-1)!.path).toBe("/api/v1/files/foreign/content");
    expect(other.log.at(-1)!.authorization).toBeNull();
  });

  it("the local server hands a file's bytes to members of its workspace only", async () => {
    const url = seedFile(server, "elsewhere", Buffer.from("secret"));
    serverFiles(server).at(-1)!.workspace_id = "ws-someone-else";
    serverFiles(server).at(-1)!.created_by = "u-someone-else";
    const options = { apiBaseUrl: server.url, getToken: () => client.getToken() };
    await expect(downloadFile(url, new AbortController().signal, options)).rejects.toMatchObject({ status: 404 });
  });

  it("reports progress as the bytes arrive, then saves them where the save dialog says", async () => {
    const bytes = Buffer.alloc(300_000, 3);
    const url = seedFile(server, "big", bytes, "application/pdf");
    const seen: Array<[number, number | null]> = [];
    const saved: Array<[string, string]> = [];
    const path = await saveFileToDevice(
      url,
      "report.pdf",
      {
        fetchFile: (fileUrl, signal, onProgress) =>
          downloadFile(fileUrl, signal, { apiBaseUrl: server.url, getToken: () => client.getToken(), onProgress }),
        save: async (name, data) => {
          saved.push([name, data]);
          return `/home/ada/Downloads/${name}`;
        },
      },
      { onProgress: (received, total) => seen.push([received, total]) },
    );
    expect(path).toBe("/home/ada/Downloads/report.pdf");
    expect(saved).toEqual([["report.pdf", bytes.toString("base64")]]);
    expect(seen[0]).toEqual([0, bytes.length]);
    expect(seen.at(-1)).toEqual([bytes.length, bytes.length]);
    expect(seen.every(([received], i) => i === 0 || received >= seen[i - 1][0])).toBe(true);
    expect(server.log.at(-1)!.authorization).toBe(`Bearer ${client.getToken()}`);

    // The user cancels the dialog: null, nothing else. A refused download never opens it.
    const cancelled = await saveFileToDevice(url, "report.pdf", {
      fetchFile: (fileUrl, signal) =>
        downloadFile(fileUrl, signal, { apiBaseUrl: server.url, getToken: () => client.getToken() }),
      save: async () => null,
    });
    expect(cancelled).toBeNull();
    const save = vi.fn(async () => "/x");
    await expect(
      saveFileToDevice(`${server.url}/api/v1/files/missing/content`, "x", {
        fetchFile: (fileUrl, signal) =>
          downloadFile(fileUrl, signal, { apiBaseUrl: server.url, getToken: () => client.getToken() }),
        save,
      }),
    ).rejects.toMatchObject({ status: 404 });
    expect(save).not.toHaveBeenCalled();
  });

  it("the desktop client's save goes through the dialog plugin's save with the bytes", async () => {
    const url = seedFile(server, "doc", Buffer.from("%PDF-1.4 doc"), "application/pdf");
    standin.overrides["plugin:dialog|save"] = (args) => `/tmp/chosen/${String(args.defaultPath)}`;
    const path = await client.saveFileToDevice(url, "doc.pdf");
    expect(path).toBe("/tmp/chosen/doc.pdf");
    expect(called(standin, "plugin:dialog|save")[0].args).toEqual({
      defaultPath: "doc.pdf",
      dataBase64: Buffer.from("%PDF-1.4 doc").toString("base64"),
    });
  });

  it("refuses URLs that are not http or https", async () => {
    const options = { apiBaseUrl: server.url, getToken: () => "t" };
    for (const url of ["file:///etc/passwd", "tamri-local://localhost/x", "data:text/plain,hi"])
      await expect(downloadFile(url, new AbortController().signal, options)).rejects.toThrow("not a web URL");
  });
});

describe("the file step of a prefetch", () => {
  const deps = () => ({
    invoke: ((command, args) => loadInvoke().then((invoke) => invoke(command, args))) as Invoke,
    fetchFile: (url: string, signal: AbortSignal) => client.downloadFile(url, signal, 5_242_880),
  });
  const image = (src: string, extra: Record<string, unknown> = {}) => ({ type: "image", attrs: { src, ...extra } });

  it("caches at most ten files under the page, skipping cached, declared-large and local ones", async () => {
    const urls = Array.from({ length: 12 }, (_, i) => seedFile(server, `img${i}`, Buffer.from(`bytes ${i}`)));
    const cachedUrl = seedFile(server, "cached", Buffer.from("cached"));
    const largeUrl = seedFile(server, "large", Buffer.alloc(10));
    const invoke = await loadInvoke();
    await invoke("cache_file_data", {
      file_id: "cached",
      data_base64: "AA==",
      filename: "c.png",
      content_type: "image/png",
      server_url: cachedUrl,
    });
    await client.listPages("ws-1");
    await refreshCachedFileMap();
    const content = {
      type: "doc",
      content: [
        image(cachedUrl),
        image(largeUrl, { sizeBytes: 5_242_881 }),
        image("tamri-local://localhost/t1"),
        ...urls.map((url) => image(url)),
        image(urls[0]),
      ],
    };
    server.log.length = 0;
    standin.calls.length = 0;
    const bytes = await prefetchPageFiles("p-1", content, new AbortController().signal, deps());
    const fetched = server.log.filter((r) => r.path.startsWith("/api/v1/files/")).map((r) => r.path);
    expect(fetched).toEqual(urls.slice(0, 10).map((u) => new URL(u).pathname));
    expect(bytes).toBe(urls.slice(0, 10).reduce((sum, _u, i) => sum + `bytes ${i}`.length, 0));
    const cached = called(standin, "cache_file_data").map((c) => c.args);
    expect(cached[0]).toMatchObject({
      file_id: "img0",
      filename: "img0.png",
      content_type: "image/png",
      server_url: urls[0],
      page_id: "p-1",
    });
    expect(cached).toHaveLength(10);
    // The map was reloaded: the cached files are now known.
    expect(isCachedFileUrl(urls[9])).toBe(true);
    expect(isCachedFileUrl(urls[10])).toBe(false);
  });

  it("drops a download over 5 MiB that declared no size, and goes on after a failing file", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const big = seedFile(server, "big", Buffer.alloc(5_242_881, 1));
    const missing = `${server.url}/api/v1/files/missing/content`;
    const small = seedFile(server, "small", Buffer.from("small"));
    const content = { type: "doc", content: [image(big), image(missing), image(small)] };
    const bytes = await prefetchPageFiles("p-1", content, new AbortController().signal, deps());
    expect(bytes).toBe(5);
    expect(called(standin, "cache_file_data").map((c) => c.args.file_id)).toEqual(["small"]);
    expect(warn).toHaveBeenCalledWith(
      `[pagePrefetch] could not cache ${missing}:`,
      expect.objectContaining({ status: 404 }),
    );
  });

  it("stops at an abort", async () => {
    const urls = [seedFile(server, "a", Buffer.from("a")), seedFile(server, "b", Buffer.from("b"))];
    const controller = new AbortController();
    const fetchFile = vi.fn(async (url: string, signal: AbortSignal) => {
      const file = await client.downloadFile(url, signal);
      controller.abort();
      return file;
    });
    await prefetchPageFiles("p-1", { content: urls.map((u) => image(u)) }, controller.signal, { ...deps(), fetchFile });
    expect(fetchFile).toHaveBeenCalledTimes(1);
  });
});

describe("the cached-file URL map", () => {
  it("serves local copies only while offline and reloads on connectivity changes", async () => {
    const invoke = await loadInvoke();
    await invoke("cache_file_data", {
      file_id: "f1",
      data_base64: "AA==",
      filename: "a.png",
      content_type: "image/png",
      server_url: "https://s/f1",
    });
    expect(resolveOfflineFileUrl("https://s/f1")).toBe("https://s/f1");
    connectivity.setOnline(false);
    await settle();
    expect(isCachedFileUrl("https://s/f1")).toBe(true);
    expect(resolveOfflineFileUrl("https://s/f1")).toBe("tamri-local://localhost/f1.png");
    expect(resolveOfflineFileUrl("https://s/other")).toBe("https://s/other");
    expect(resolveOfflineFileUrl("")).toBe("");
    connectivity.setOnline(true);
    expect(resolveOfflineFileUrl("https://s/f1")).toBe("https://s/f1");
  });

  it("shares one reload between callers and keeps the map when a reload fails", async () => {
    const invoke = await loadInvoke();
    await invoke("cache_file_data", {
      file_id: "f1",
      data_base64: "AA==",
      filename: "a.png",
      content_type: "image/png",
      server_url: "https://s/f1",
    });
    standin.calls.length = 0;
    await Promise.all([refreshCachedFileMap(), refreshCachedFileMap(), refreshCachedFileMap()]);
    expect(called(standin, "list_cached_file_urls")).toHaveLength(1);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    standin.overrides.list_cached_file_urls = () => Promise.reject("pool timed out");
    await refreshCachedFileMap();
    expect(warn).toHaveBeenCalledWith("[offlineFileUrl] could not refresh the cached file map:", expect.any(Error));
    expect(isCachedFileUrl("https://s/f1")).toBe(true);
  });
});
