// Workspaces, their members, invitations, trash and search.
import { type Transport, errorTextOf, linkSegment } from "./transport";
import type {
  WorkspaceRecord,
  WorkspaceMemberRecord,
  PageSearchHit,
  InvitationRecord,
  AcceptInvitationAnswer,
} from "./types";

/** The workspace operations. */
export function workspaceOperations(t: Transport) {
  return {
    listWorkspaces(): Promise<WorkspaceRecord[]> {
      return t.request<WorkspaceRecord[]>("/api/v1/workspaces");
    },
    createWorkspace(name: string) {
      return t.json<WorkspaceRecord>("POST", "/api/v1/workspaces", { name });
    },
    getWorkspace(id: string): Promise<WorkspaceRecord> {
      return t.request<WorkspaceRecord>(`/api/v1/workspaces/${id}`);
    },
    renameWorkspace(id: string, name: string) {
      return t.json<WorkspaceRecord>("PATCH", `/api/v1/workspaces/${id}`, { name });
    },
    listWorkspaceMembers(id: string): Promise<WorkspaceMemberRecord[]> {
      return t.request<WorkspaceMemberRecord[]>(`/api/v1/workspaces/${id}/members`);
    },
    updateMemberRole(id: string, userId: string, role: string) {
      return t.json<WorkspaceMemberRecord>("PATCH", `/api/v1/workspaces/${id}/members/${userId}`, { role });
    },
    removeMember(id: string, userId: string) {
      return t.json("DELETE", `/api/v1/workspaces/${id}/members/${userId}`);
    },
    listInvitations(id: string) {
      return t.request(`/api/v1/workspaces/${id}/invitations`);
    },
    createInvitation(id: string, body: unknown) {
      return t.json("POST", `/api/v1/workspaces/${id}/invitations`, body);
    },
    revokeInvitation(id: string, invitationId: string) {
      return t.json("DELETE", `/api/v1/workspaces/${id}/invitations/${invitationId}`);
    },
    listTrash(id: string) {
      return t.request(`/api/v1/workspaces/${id}/trash`);
    },
    searchPages(id: string, text: string): Promise<PageSearchHit[]> {
      return t.request<PageSearchHit[]>(`/api/v1/workspaces/${id}/search?q=${encodeURIComponent(text)}`);
    },

    async getInvitation(token: string): Promise<InvitationRecord> {
      const access = t.getToken();
      const response = await fetch(`${t.baseUrl}/api/v1/invitations/${linkSegment(token)}`, {
        headers: access ? { Authorization: `Bearer ${access}` } : {},
      });
      const text = await response.text().catch(() => "");
      if (!response.ok) {
        let message = "not found";
        try {
          JSON.parse(text);
          message = errorTextOf(text) ?? "Invitation not found";
        } catch {
          // not JSON
        }
        throw new Error(message);
      }
      return JSON.parse(text) as InvitationRecord;
    },
    async acceptInvitation(token: string): Promise<AcceptInvitationAnswer> {
      return t.json<AcceptInvitationAnswer>("POST", `/api/v1/invitations/${linkSegment(token)}/accept`);
    },
  };
}
