// The signed-in user's own account: profile, password, preferences, storage, data export, feedback.
import { type Transport, errorTextOf } from "./transport";
import type { UserRecord, StorageAnswer } from "./types";

/** The account operations. */
export function accountOperations(t: Transport) {
  return {
    me(): Promise<UserRecord> {
      return t.request<UserRecord>("/api/v1/me");
    },
    updateProfile(name: string) {
      return t.json<UserRecord>("PATCH", "/api/v1/me", { name });
    },
    async deleteAccount(args: { password?: string; confirm?: string } = {}) {
      const answer = await t.json("DELETE", "/api/v1/me", {
        password: args.password ?? "",
        confirm: args.confirm ?? "",
      });
      t.clearTokens();
      return answer;
    },
    changePassword(current: string, next: string) {
      return t.json("PATCH", "/api/v1/me/password", { current_password: current, new_password: next });
    },
    resendVerificationEmail() {
      return t.json("POST", "/api/v1/me/verify-email/resend");
    },
    getUserPreferences() {
      return t.request("/api/v1/me/preferences");
    },
    updateUserPreferences(prefs: unknown) {
      return t.json("PATCH", "/api/v1/me/preferences", prefs);
    },
    async getStorage(): Promise<StorageAnswer> {
      const answer = (await t.request("/api/v1/me/storage")) as Record<string, unknown> | null;
      const prefix = (value: unknown) => {
        if (!value || typeof value !== "object") return;
        const file = value as Record<string, unknown>;
        if (typeof file.url === "string" && !file.url.startsWith("http")) file.url = `${t.baseUrl}${file.url}`;
      };
      const visit = (value: unknown): void => {
        if (Array.isArray(value)) value.forEach(visit);
        else if (value && typeof value === "object") {
          prefix(value);
          for (const member of Object.values(value)) if (member && typeof member === "object") visit(member);
        }
      };
      visit(answer);
      return answer as unknown as StorageAnswer;
    },
    async exportMyData(): Promise<void> {
      if (t.isTokenExpired() && t.hasRefreshToken()) await t.tryRefresh();
      const token = t.getToken();
      const response = await fetch(`${t.baseUrl}/api/v1/me/export`, {
        headers: token ? { Authorization: `Bearer ${token}` } : {},
      });
      if (!response.ok) {
        const text = await response.text().catch(() => "");
        throw new Error(errorTextOf(text) ?? "export failed");
      }
      const disposition = response.headers.get("Content-Disposition") ?? "";
      const match = /filename=("?)([^";]+)\1/i.exec(disposition);
      const name = match ? match[2] : `tamri-data-export-${new Date().toISOString().slice(0, 10)}.json`;
      const blob = await response.blob();
      const url = URL.createObjectURL(blob);
      const link = document.createElement("a");
      link.href = url;
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      URL.revokeObjectURL(url);
    },
    listMyPendingInvitations() {
      return t.request("/api/v1/me/invitations");
    },
    submitFeedback(body: unknown) {
      return t.json("POST", "/api/v1/feedback", body);
    },
    sendUsageHeartbeat(body: unknown) {
      return t.json("POST", "/api/v1/usage/heartbeat", body, { keepalive: true });
    },
  };
}
