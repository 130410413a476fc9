// Files of a workspace: the upload (compressed first when the user chose so) and the removal.
import { NetworkError, errorMessage } from "./errors";
import { compressImageForUpload } from "./imageCompression";
import { showUploadProgress } from "./uploadProgress";
import { type Transport, errorTextOf, fetchWithTimeout } from "./transport";
import type { FileRecord } from "./types";

/** The file operations. */
export function fileOperations(t: Transport) {
  return {
    /**
     * Uploads one file to a workspace (compressed first when the user chose a compression level): one
     * multipart field "file", a 60 s time-out, no retry. A refused upload fails with the server's text (or
     * "upload failed") as a plain error; the answer's relative URL is made absolute.
     */
    async uploadFile(wsId: string, file: File | Blob): Promise<FileRecord> {
      const picked = file instanceof File ? file : new File([file], "file", { type: file.type });
      const upload = await compressImageForUpload(picked);
      // An access token that already counts as expired is refreshed first, as for every other request:
      // a long idle (or a long replay pass) must not turn an upload into a refusal.
      if (t.isTokenExpired() && t.hasRefreshToken()) await t.tryRefresh();
      const form = new FormData();
      form.append("file", upload, upload.name);
      const token = t.getToken();
      // A large file takes a while: the window says so until the answer is in.
      const progress = showUploadProgress(upload.name, upload.size);
      let response: Response;
      let text: string;
      try {
        response = await fetchWithTimeout(
          `${t.baseUrl}/api/v1/workspaces/${wsId}/files`,
          { method: "POST", body: form, headers: token ? { Authorization: `Bearer ${token}` } : {} },
          t.uploadTimeoutMs,
        );
        try {
          text = await response.text();
        } catch (error) {
          throw new NetworkError(`response body from upload could not be read: ${errorMessage(error)}`);
        }
      } finally {
        progress.remove();
      }
      if (!response.ok) throw new Error(errorTextOf(text) ?? "upload failed");
      const record = JSON.parse(text) as FileRecord;
      if (typeof record.url === "string" && !/^https?:/i.test(record.url)) record.url = `${t.baseUrl}${record.url}`;
      return record;
    },
    deleteFile(id: string) {
      return t.json("DELETE", `/api/v1/files/${id}`);
    },
  };
}
