// The administrators' operations.
import { type Transport } from "./transport";

/** The administration operations. */
export function adminOperations(t: Transport) {
  return {
    getAdminStats() {
      return t.request("/api/v1/admin/stats");
    },
    getAdminUsage(days: number) {
      return t.request(`/api/v1/admin/usage?days=${days}`);
    },
    sendTestEmail(to: string, subject: string, body: string) {
      return t.json("POST", "/api/v1/admin/test-email", { to, subject, body });
    },
    sendTemplatePreviews(to: string) {
      return t.json("POST", "/api/v1/admin/preview-emails", { to });
    },
    deleteAdminUser(id: string) {
      return t.json("DELETE", `/api/v1/admin/users/${id}`);
    },
    batchDeleteAdminUsers(ids: string[]) {
      return t.json("POST", "/api/v1/admin/users/batch-delete", { user_ids: ids });
    },
    listDefaultPages() {
      return t.request("/api/v1/admin/default-pages");
    },
    getAdminAIUsage() {
      return t.request("/api/v1/admin/ai/usage");
    },
    getAdminAILimits() {
      return t.request("/api/v1/admin/ai/limits");
    },
    setAdminAILimits(key: string, body: unknown) {
      return t.json("PATCH", `/api/v1/admin/ai/limits/${key}`, body);
    },
    async listFeedback(): Promise<unknown[]> {
      const answer = (await t.request("/api/v1/admin/feedback")) as { feedback?: unknown[] } | null;
      return Array.isArray(answer?.feedback) ? answer.feedback : [];
    },
    async listPromoCodes(): Promise<unknown[]> {
      const answer = (await t.request("/api/v1/admin/promo-codes")) as { promo_codes?: unknown[] } | null;
      return Array.isArray(answer?.promo_codes) ? answer.promo_codes : [];
    },
    createPromoCode(body: unknown) {
      return t.json("POST", "/api/v1/admin/promo-codes", body);
    },
    updatePromoCode(id: string, body: unknown) {
      return t.json("PATCH", `/api/v1/admin/promo-codes/${id}`, body);
    },
    deletePromoCode(id: string) {
      return t.json("DELETE", `/api/v1/admin/promo-codes/${id}`);
    },
  };
}
