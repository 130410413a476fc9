// Files in the desktop build: the offline upload (a pending file in the native store plus a queue entry),
// its replay once the server is back, the copy of a just-uploaded file in the native file cache, file
// downloads for the cache, and the file step of a prefetch (the images and attachments a page body
// references).
import { HttpError } from "../api/errors";
import type { FileRecord } from "../api/types";
import type { Invoke } from "./invoke";
import { refreshCachedFileMap, isCachedFileUrl } from "./offlineFileUrls";
import { rememberReplayedUpload } from "./replayedUploads";
import { collectFileRefs, fileIdFromUrl, fileNameFromUrl } from "./fileUrls";
import { LOCAL_FILE_PREFIX, isWebUrl } from "../urls";
import { commands } from "../../native/commands";

export * from "./fileUrls";

export const PREFETCH_FILE_MAX_BYTES = 5_242_880;
export const PREFETCH_FILES_PER_PAGE = 10;

/** A file as the web view's request facility downloaded it. */
export interface DownloadedFile {
  bytes: Uint8Array;
  base64: string;
  filename: string;
  contentType: string;
}

/** The queue payload of an offline upload, stored with its keys in this order. */
export interface UploadFilePayload {
  workspace_id: string;
  temp_id: string;
  filename: string;
  content_type: string;
}

/** Raised by a download that passes its byte limit; the bytes read so far are dropped. */
export class FileTooLargeError extends Error {
  constructor(url: string, limit: number) {
    super(`file larger than ${limit} bytes: ${url}`);
    this.name = "FileTooLargeError";
  }
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

// ---- base64 ----

type Base64Uint8Array = typeof Uint8Array & { fromBase64?: (text: string) => Uint8Array };
type Base64Bytes = Uint8Array & { toBase64?: () => string };

/** Padded standard base64 of the bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as Base64Bytes).toBase64;
  if (typeof native === "function") return native.call(bytes);
  // Chunks keep the argument list of String.fromCharCode well below the engine's limit.
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** The bytes of standard base64 text; malformed text throws. */
export function base64ToBytes(text: string): Uint8Array {
  const native = (Uint8Array as Base64Uint8Array).fromBase64;
  if (typeof native === "function") return native(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The whole file read into memory, as padded standard base64. */
export async function fileToBase64(file: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await file.arrayBuffer()));
}

// ---- downloads ----

export interface DownloadOptions {
  /** The API's origin: only URLs of this origin get the access token. */
  apiBaseUrl: string;
  getToken: () => string | null;
  /** Stop reading (and fail with FileTooLargeError) once the file passes this many bytes. */
  maxBytes?: number;
  /** Told the bytes read so far after each chunk, with the size the answer declares (null without one). */
  onProgress?: (received: number, total: number | null) => void;
}

async function readLimited(
  response: Response,
  url: string,
  maxBytes: number | undefined,
  onProgress?: (received: number, total: number | null) => void,
): Promise<Uint8Array> {
  if ((maxBytes === undefined && !onProgress) || !response.body) return new Uint8Array(await response.arrayBuffer());
  const declared = Number(response.headers.get("Content-Length") ?? NaN);
  const size = Number.isFinite(declared) && declared >= 0 ? declared : null;
  if (maxBytes !== undefined && size !== null && size > maxBytes) {
    await response.body.cancel().catch(() => {});
    throw new FileTooLargeError(url, maxBytes);
  }
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  onProgress?.(0, size);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (maxBytes !== undefined && total > maxBytes) {
      await reader.cancel().catch(() => {});
      throw new FileTooLargeError(url, maxBytes);
    }
    chunks.push(value);
    onProgress?.(total, size);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}

/**
 * Downloads a file for the local cache: no time-out, no retry. The access token goes only to the API's
 * own origin; any other host gets no credentials. Only http and https URLs are fetched.
 */
export async function downloadFile(
  url: string,
  signal: AbortSignal,
  options: DownloadOptions,
): Promise<DownloadedFile> {
  if (!isWebUrl(url)) throw new Error(`not a web URL: ${url}`);
  const headers: Record<string, string> = {};
  const token = options.getToken();
  const apiOrigin = originOf(options.apiBaseUrl);
  if (token && apiOrigin !== null && originOf(url) === apiOrigin) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(url, { signal, headers, credentials: "omit" });
  if (!response.ok) {
    await response.body?.cancel().catch(() => {});
    throw new HttpError(response.status, `file download failed: HTTP ${response.status}`);
  }
  const bytes = await readLimited(response, url, options.maxBytes, options.onProgress);
  return {
    bytes,
    base64: bytesToBase64(bytes),
    filename: dispositionFileName(response.headers.get("Content-Disposition")) ?? fileNameFromUrl(url),
    contentType: response.headers.get("Content-Type") ?? "application/octet-stream",
  };
}

/** The file name a Content-Disposition header gives, if any. */
function dispositionFileName(header: string | null): string | null {
  const match = header ? (/filename="([^"]+)"/i.exec(header) ?? /filename=([^;\s]+)/i.exec(header)) : null;
  return match && match[1].trim() !== "" ? match[1].trim() : null;
}

export interface SaveToDeviceDeps {
  /** The download with the user's token (the API's origin only). */
  fetchFile: (
    url: string,
    signal: AbortSignal,
    onProgress?: (received: number, total: number | null) => void,
  ) => Promise<DownloadedFile>;
  /** The save dialog that writes the bytes where the user picks; null when the user cancelled. */
  save: (defaultName: string, dataBase64: string) => Promise<string | null>;
}

/**
 * Saves a server file on the device: downloads it (reporting progress), then lets the user pick where it
 * goes and writes it there. Answers the path, or null when the user cancelled the dialog.
 */
export async function saveFileToDevice(
  url: string,
  filename: string,
  deps: SaveToDeviceDeps,
  options: { signal?: AbortSignal; onProgress?: (received: number, total: number | null) => void } = {},
): Promise<string | null> {
  const file = await deps.fetchFile(url, options.signal ?? new AbortController().signal, options.onProgress);
  return deps.save(filename || file.filename, file.base64);
}

function isAbort(error: unknown, signal: AbortSignal): boolean {
  return (
    signal.aborted || (error instanceof Error && (error.name === "RequestAbortedError" || error.name === "AbortError"))
  );
}

export interface PrefetchFilesDeps {
  invoke: Invoke;
  fetchFile: (url: string, signal: AbortSignal) => Promise<DownloadedFile>;
}

/**
 * The file step of a prefetch: downloads what the page body references and the file cache lacks (at most
 * ten files, none over 5 MiB) and caches each under the page. One file's failure is logged and the next
 * one is tried; only an abort ends the step early. Answers the bytes cached.
 */
export async function prefetchPageFiles(
  pageId: string,
  content: unknown,
  signal: AbortSignal,
  deps: PrefetchFilesDeps,
): Promise<number> {
  const refs = collectFileRefs(content)
    .filter((ref) => !isCachedFileUrl(ref.url) && (ref.sizeBytes ?? 0) <= PREFETCH_FILE_MAX_BYTES)
    .slice(0, PREFETCH_FILES_PER_PAGE);
  if (refs.length === 0) return 0;
  let total = 0;
  let cached = 0;
  for (const ref of refs) {
    if (signal.aborted) break;
    try {
      const file = await deps.fetchFile(ref.url, signal);
      if (file.bytes.byteLength > PREFETCH_FILE_MAX_BYTES) continue;
      await deps.invoke(commands.cacheFileData, {
        file_id: ref.fileId ?? fileIdFromUrl(ref.url),
        data_base64: file.base64,
        filename: file.filename,
        content_type: file.contentType,
        server_url: ref.url,
        page_id: pageId,
      });
      total += file.bytes.byteLength;
      cached += 1;
    } catch (error) {
      if (error instanceof FileTooLargeError) continue;
      if (isAbort(error, signal)) break;
      console.warn(`[pagePrefetch] could not cache ${ref.url}:`, error);
    }
  }
  if (cached > 0) await refreshCachedFileMap();
  return total;
}

// ---- uploads ----

/**
 * Caches a file just uploaded online under the server's id, with the bytes the user picked, and reloads
 * the map of cached files so that the page shows the copy as soon as the program goes offline.
 */
export async function cacheUploadedFile(invoke: Invoke, file: Blob, record: FileRecord): Promise<void> {
  await invoke(commands.cacheFileData, {
    file_id: record.id,
    data_base64: await fileToBase64(file),
    filename: record.filename,
    content_type: record.content_type,
    server_url: record.url,
  });
  await refreshCachedFileMap();
}

/** The record an offline upload answers: the pending file under its temporary id, served locally. */
export interface OfflineUploadRecord extends FileRecord {
  created_at: string;
}

function fileName(file: Blob): string {
  return typeof (file as File).name === "string" ? (file as File).name : "file";
}

/**
 * Stores a file added while offline as a pending upload and queues its replay. The caller puts the
 * answer's local URL into the page; the file is uploaded (and compressed) when the replay runs.
 */
export async function saveOfflineUpload(
  invoke: Invoke,
  workspaceId: string,
  file: Blob,
  tempId: string,
): Promise<OfflineUploadRecord> {
  const name = fileName(file);
  const type = file.type || "application/octet-stream";
  await invoke(commands.savePendingUpload, {
    temp_id: tempId,
    data_base64: await fileToBase64(file),
    filename: name,
    content_type: type,
  });
  const payload: UploadFilePayload = { workspace_id: workspaceId, temp_id: tempId, filename: name, content_type: type };
  await invoke(commands.enqueueSyncEntry, {
    operation: "uploadFile",
    entity_type: "file",
    entity_id: tempId,
    payload: JSON.stringify(payload),
  });
  return {
    id: tempId,
    filename: name,
    content_type: type,
    size_bytes: file.size,
    url: LOCAL_FILE_PREFIX + tempId,
    created_at: new Date().toISOString(),
  };
}

export interface ReplayUploadDeps {
  invoke: <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
  /** The server upload (never the desktop client's offline-capable one). */
  uploadFile?: (workspaceId: string, file: Blob) => Promise<unknown>;
}

function text(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

/**
 * Replays one queued upload: reads the pending file, uploads it, then points cached page bodies at the
 * server's URL, caches the bytes under the server's id and deletes the pending file. A failed clean-up
 * is only logged; the upload counts as synced.
 */
export async function replayUpload(deps: ReplayUploadDeps, payload: Record<string, unknown>): Promise<"synced"> {
  const tempId = text(payload.temp_id);
  const type =
    typeof payload.content_type === "string" && payload.content_type
      ? payload.content_type
      : "application/octet-stream";
  const name = typeof payload.filename === "string" && payload.filename ? payload.filename : "file";
  const data = await deps.invoke<string>(commands.readPendingUpload, { temp_id: tempId });
  const file = new File([base64ToBytes(String(data)) as BlobPart], name, { type });
  if (!deps.uploadFile) throw new Error("upload is not available");
  const record = (await deps.uploadFile(text(payload.workspace_id), file)) as FileRecord;
  const localUrl = LOCAL_FILE_PREFIX + tempId;
  // Remembered (and announced to open editors) before the clean-up: views of the page keep showing the
  // file once its pending copy is gone, and documents holding the local URL are pointed at the server's.
  rememberReplayedUpload(tempId, record.url);
  try {
    await deps.invoke(commands.rewriteFileUrlsInPages, { old_url: localUrl, new_url: record.url });
    await deps.invoke(commands.cacheFileData, {
      file_id: record.id,
      data_base64: data,
      filename: record.filename,
      content_type: record.content_type,
      server_url: record.url,
    });
    await refreshCachedFileMap();
    await deps.invoke(commands.deletePendingUpload, { temp_id: tempId });
  } catch (error) {
    console.warn("[syncReplay] post-upload cleanup failed:", error);
  }
  return "synced";
}
