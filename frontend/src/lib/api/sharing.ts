// Sharing pages with people and by link, and reading what a link shares.
import { rowQuery, type RowQueryOptions } from "./databases";
import { type Transport, linkSegment } from "./transport";
import type { DatabaseRecord, RowRecord, SharedPageAnswer } from "./types";

/** The sharing operations. */
export function sharingOperations(t: Transport) {
  return {
    listPageShares(pageId: string) {
      return t.request(`/api/v1/pages/${pageId}/shares`);
    },
    listPageShareDatabases(pageId: string) {
      return t.request(`/api/v1/pages/${pageId}/shared-databases`);
    },
    createPageShare(pageId: string, body: unknown) {
      return t.json("POST", `/api/v1/pages/${pageId}/shares`, body);
    },
    updatePageShare(pageId: string, shareId: string, permission: string) {
      return t.json("PATCH", `/api/v1/pages/${pageId}/shares/${shareId}`, { permission });
    },
    deletePageShare(pageId: string, shareId: string) {
      return t.json("DELETE", `/api/v1/pages/${pageId}/shares/${shareId}`);
    },
    respondToPageShare(pageId: string, shareId: string, action: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/shares/${shareId}/respond`, { action });
    },
    leaveSharedPage(pageId: string) {
      return t.json("DELETE", `/api/v1/pages/${pageId}/shares/me`);
    },
    createShareLink(pageId: string, permission: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/share-link`, { permission });
    },
    listSharedWithMe() {
      return t.request("/api/v1/shared-with-me");
    },
    listPendingShares() {
      return t.request("/api/v1/shares/pending");
    },
    async getSharedPage(token: string): Promise<SharedPageAnswer> {
      return t.request<SharedPageAnswer>(`/api/v1/shared/${linkSegment(token)}`);
    },
    async getSharedPageDatabase(token: string): Promise<DatabaseRecord> {
      return t.request<DatabaseRecord>(`/api/v1/shared/${linkSegment(token)}/database`);
    },
    async getSharedDatabase(token: string, dbId: string): Promise<DatabaseRecord> {
      return t.request<DatabaseRecord>(`/api/v1/shared/${linkSegment(token)}/databases/${linkSegment(dbId)}`);
    },
    async getSharedDatabaseRows(token: string, dbId: string, options?: RowQueryOptions): Promise<RowRecord[]> {
      return t.request<RowRecord[]>(
        `/api/v1/shared/${linkSegment(token)}/databases/${linkSegment(dbId)}/rows${rowQuery(options)}`,
      );
    },
  };
}
