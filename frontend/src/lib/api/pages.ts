// Pages: the workspace's page list, one page's record, its place and state, and the hand-over of
// content revisions the server prepared to the collaboration service.
import { type Transport } from "./transport";
import type { PageRecord, PageSummaryRecord, PagePatch, ContentClaim } from "./types";

/** The page operations. */
export function pageOperations(t: Transport) {
  return {
    listPages(wsId: string): Promise<PageRecord[]> {
      return t.request<PageRecord[]>(`/api/v1/workspaces/${wsId}/pages`);
    },
    listPageSummaries(wsId: string): Promise<PageSummaryRecord[]> {
      return t.request<PageSummaryRecord[]>(`/api/v1/workspaces/${wsId}/pages/summary`);
    },
    createPage(wsId: string, body: Record<string, unknown>): Promise<PageRecord> {
      return t.json<PageRecord>("POST", `/api/v1/workspaces/${wsId}/pages`, body);
    },
    getPage(id: string): Promise<PageRecord> {
      return t.request<PageRecord>(`/api/v1/pages/${id}`);
    },
    updatePage(id: string, patch: PagePatch): Promise<PageRecord> {
      return t.json<PageRecord>("PATCH", `/api/v1/pages/${id}`, patch);
    },
    deletePage(id: string): Promise<void> {
      return t.json<void>("DELETE", `/api/v1/pages/${id}`);
    },
    restorePage(id: string) {
      return t.json("POST", `/api/v1/pages/${id}/restore`);
    },
    permanentlyDeletePage(id: string) {
      return t.json("DELETE", `/api/v1/pages/${id}/purge`);
    },
    duplicatePage(id: string) {
      return t.json("POST", `/api/v1/pages/${id}/duplicate`);
    },
    lockPage(id: string) {
      return t.json("POST", `/api/v1/pages/${id}/lock`);
    },
    unlockPage(id: string) {
      return t.json("POST", `/api/v1/pages/${id}/unlock`);
    },
    async claimPageContentRevision(id: string): Promise<ContentClaim | null> {
      const answer = await t.json<ContentClaim | undefined>("POST", `/api/v1/pages/${id}/collab-claim`);
      return answer === undefined ? null : answer;
    },
    completePageContentClaim(id: string, claimId: string, appliedRev: number) {
      return t.json("POST", `/api/v1/pages/${id}/collab-claim/complete`, {
        claim_id: claimId,
        applied_rev: appliedRev,
      });
    },
  };
}
