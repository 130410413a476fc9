// Comments on pages, their notifications and mentions.
import { type Transport } from "./transport";

/** The comment and notification operations. */
export function commentOperations(t: Transport) {
  return {
    listComments(pageId: string) {
      return t.request(`/api/v1/pages/${pageId}/comments`);
    },
    createComment(pageId: string, body: unknown) {
      return t.json("POST", `/api/v1/pages/${pageId}/comments`, body);
    },
    updateComment(pageId: string, commentId: string, content: unknown) {
      return t.json("PATCH", `/api/v1/pages/${pageId}/comments/${commentId}`, { content });
    },
    deleteComment(pageId: string, commentId: string) {
      return t.json("DELETE", `/api/v1/pages/${pageId}/comments/${commentId}`);
    },
    resolveComment(pageId: string, commentId: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/comments/${commentId}/resolve`);
    },
    unresolveComment(pageId: string, commentId: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/comments/${commentId}/unresolve`);
    },
    getPageMuteStatus(pageId: string) {
      return t.request(`/api/v1/pages/${pageId}/mute`);
    },
    mutePageNotifications(pageId: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/mute`);
    },
    unmutePageNotifications(pageId: string) {
      return t.json("DELETE", `/api/v1/pages/${pageId}/mute`);
    },
    mentionNotify(pageId: string, userId: string) {
      return t.json("POST", `/api/v1/pages/${pageId}/mention-notify`, { mentioned_user_id: userId });
    },
    listNotifications(unreadOnly = false) {
      return t.request(`/api/v1/notifications${unreadOnly ? "?unread=true" : ""}`);
    },
    countUnreadNotifications() {
      return t.request("/api/v1/notifications/unread-count");
    },
    markNotificationRead(id: string) {
      return t.json("PATCH", `/api/v1/notifications/${id}/read`);
    },
    markAllNotificationsRead() {
      return t.json("POST", "/api/v1/notifications/mark-all-read");
    },
    deleteNotification(id: string) {
      return t.json("DELETE", `/api/v1/notifications/${id}`);
    },
    clearAllNotifications() {
      return t.json("DELETE", "/api/v1/notifications");
    },
  };
}
