// A page's saved versions.
import { type Transport } from "./transport";
import type { PageVersionRecord } from "./types";

/** The page version operations. */
export function versionOperations(t: Transport) {
  return {
    listPageVersions(id: string) {
      return t.request<PageVersionRecord[]>(`/api/v1/pages/${id}/versions`);
    },
    createPageVersion(id: string, body: { content: unknown; label?: string }) {
      return t.json<PageVersionRecord>("POST", `/api/v1/pages/${id}/versions`, body);
    },
    getPageVersion(id: string, versionId: string) {
      return t.request<PageVersionRecord>(`/api/v1/pages/${id}/versions/${versionId}`);
    },
    restorePageVersion(id: string, versionId: string) {
      return t.json("POST", `/api/v1/pages/${id}/versions/${versionId}/restore`);
    },
  };
}
