// The workspace server's API client: the token store in local storage, one request path for every JSON
// call (bearer token, time-out, retries of reads, one refresh-and-resend after a 401) and the catalogue
// of server operations. The desktop build subclasses it (DesktopApiClient) to add the local cache.
import { API_BASE_URL } from "../../config";
import { recordTransferSample } from "../linkQuality";
import { HttpError, NetworkError, RequestAbortedError, errorMessage } from "./errors";
import { compressImageForUpload } from "./imageCompression";
import { showUploadProgress } from "./uploadProgress";
import { resolveLocale } from "./locale";
import type {
  AcceptInvitationAnswer,
  ContentClaim,
  DatabaseRecord,
  FavoriteRecord,
  FileRecord,
  InvitationRecord,
  PageRecord,
  PagePatch,
  PageSearchHit,
  PageSummaryRecord,
  PageVersionRecord,
  PropertyPatch,
  PropertyRecord,
  RowRecord,
  SharedPageAnswer,
  StorageAnswer,
  UserRecord,
  ViewPatch,
  ViewRecord,
  WorkspaceMemberRecord,
  WorkspaceRecord,
} from "./types";

export type * from "./types";

export const ACCESS_TOKEN_KEY = "tm_access_token";
export const REFRESH_TOKEN_KEY = "tm_refresh_token";
export const TOKEN_EXPIRES_AT_KEY = "tm_token_expires_at";

export const REQUEST_TIMEOUT_MS = 8_000;
export const RETRY_BASE_DELAY_MS = 350;
export const GET_ATTEMPTS = 3;
export const TOKEN_EXPIRY_MARGIN_MS = 30_000;
export const STREAM_ATTEMPTS = 4;
export const STREAM_IDLE_TIMEOUT_MS = 45_000;
export const UPLOAD_TIMEOUT_MS = 60_000;

export interface TokenAnswer {
  access_token?: unknown;
  refresh_token?: unknown;
  expires_in?: unknown;
  [key: string]: unknown;
}

export interface RequestOptions extends Omit<RequestInit, "headers" | "body"> {
  headers?: Record<string, string>;
  body?: string;
}

export interface RowQueryOptions {
  filters?: unknown[];
  sorts?: unknown[];
  filterOp?: "and" | "or";
}

export interface StreamCallbacks {
  onDelta(data: unknown): void;
  onDone(creditsUsed: number): void;
  onError?(text: string): void;
  onRetry?(attempt: number): void;
  onRestart?(): void;
}

export interface ApiClientOptions {
  baseUrl?: string;
  requestTimeoutMs?: number;
  streamIdleTimeoutMs?: number;
  uploadTimeoutMs?: number;
}

/** The wait before retry number `attempt` + 1: base 350 ms doubling, plus up to 30 % at random. */
export function retryDelay(attempt: number): number {
  const base = RETRY_BASE_DELAY_MS * 2 ** (attempt - 1);
  return base + Math.random() * 0.3 * base;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function browserReportsOffline(): boolean {
  return typeof navigator !== "undefined" && navigator.onLine === false;
}

/** One request with a time-out and the caller's abort signal; resolves to the raw response. */
export async function fetchWithTimeout(
  url: string,
  init: RequestInit = {},
  timeoutMs: number = REQUEST_TIMEOUT_MS,
): Promise<Response> {
  const controller = new AbortController();
  const callerSignal = init.signal ?? undefined;
  let callerAborted = false;
  const onCallerAbort = () => {
    callerAborted = true;
    controller.abort();
  };
  if (callerSignal) {
    if (callerSignal.aborted) onCallerAbort();
    else callerSignal.addEventListener("abort", onCallerAbort, { once: true });
  }
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await fetch(url, { ...init, signal: controller.signal });
  } catch (error) {
    if (controller.signal.aborted) {
      if (callerAborted) throw new RequestAbortedError();
      throw new NetworkError("request timed out");
    }
    if (error instanceof TypeError) throw new NetworkError(error.message);
    throw error;
  } finally {
    clearTimeout(timer);
    callerSignal?.removeEventListener("abort", onCallerAbort);
  }
}

function errorTextOf(text: string): string | null {
  try {
    const parsed = JSON.parse(text) as unknown;
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      const value = (parsed as Record<string, unknown>).error;
      if (typeof value === "string" && value !== "") return value;
    }
  } catch {
    // not JSON: the caller uses its default text
  }
  return null;
}

function rowQuery(options: RowQueryOptions = {}): string {
  const params = new URLSearchParams();
  if (options.filters && options.filters.length > 0) params.set("filters", JSON.stringify(options.filters));
  if (options.sorts && options.sorts.length > 0) params.set("sorts", JSON.stringify(options.sorts));
  if (options.filterOp === "or") params.set("filter_op", "or");
  const text = params.toString();
  return text ? `?${text}` : "";
}

/**
 * A value from a link (a shared page's or an invitation's token, an id read from shared content) as one
 * path segment: encoded, so that "/" or "?" in it cannot lead the request to another operation that the
 * user's bearer token would open. An empty, "." or ".." value (a path step of its own even when
 * encoded) is refused.
 */
export function linkSegment(value: string): string {
  if (value === "" || value === "." || value === "..") throw new Error("invalid link");
  return encodeURIComponent(value);
}

function withPromo(body: Record<string, unknown>, promoCode?: string | null): Record<string, unknown> {
  if (promoCode) body.promo_code = promoCode;
  return body;
}

export class ApiClient {
  readonly baseUrl: string;
  protected readonly requestTimeoutMs: number;
  protected readonly streamIdleTimeoutMs: number;
  protected readonly uploadTimeoutMs: number;
  protected refreshInFlight: Promise<boolean> | null = null;
  private readonly sessionEndListeners = new Set<() => void>();

  constructor(options: ApiClientOptions = {}) {
    this.baseUrl = (options.baseUrl ?? API_BASE_URL).replace(/\/+$/, "");
    this.requestTimeoutMs = options.requestTimeoutMs ?? REQUEST_TIMEOUT_MS;
    this.streamIdleTimeoutMs = options.streamIdleTimeoutMs ?? STREAM_IDLE_TIMEOUT_MS;
    this.uploadTimeoutMs = options.uploadTimeoutMs ?? UPLOAD_TIMEOUT_MS;
  }

  // ---- token store ----

  getToken(): string | null {
    return localStorage.getItem(ACCESS_TOKEN_KEY);
  }

  getRefreshToken(): string | null {
    return localStorage.getItem(REFRESH_TOKEN_KEY);
  }

  saveTokens(tokens: TokenAnswer): void {
    const setOrRemove = (key: string, value: unknown) => {
      if (typeof value === "string") localStorage.setItem(key, value);
      else localStorage.removeItem(key);
    };
    setOrRemove(ACCESS_TOKEN_KEY, tokens.access_token);
    setOrRemove(REFRESH_TOKEN_KEY, tokens.refresh_token);
    // A lifetime that is missing or not a finite number must not become an expiry that never comes
    // (NaN compares false with everything): such a token counts as expired at once and is refreshed
    // before its next use.
    const raw = tokens.expires_in;
    const seconds =
      typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : Number.NaN;
    const expiresAt = Number.isFinite(seconds) && seconds >= 0 ? Date.now() + seconds * 1000 : Date.now();
    localStorage.setItem(TOKEN_EXPIRES_AT_KEY, String(Math.round(expiresAt)));
  }

  clearTokens(): void {
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    localStorage.removeItem(REFRESH_TOKEN_KEY);
    localStorage.removeItem(TOKEN_EXPIRES_AT_KEY);
  }

  hasRefreshToken(): boolean {
    const token = this.getRefreshToken();
    return token !== null && token !== "";
  }

  isTokenExpired(): boolean {
    const raw = localStorage.getItem(TOKEN_EXPIRES_AT_KEY);
    if (raw === null || raw === "") return true;
    const expiresAt = Number(raw);
    if (!Number.isFinite(expiresAt)) return true;
    return Date.now() > expiresAt - TOKEN_EXPIRY_MARGIN_MS;
  }

  tryRefresh(): Promise<boolean> {
    if (this.refreshInFlight) return this.refreshInFlight;
    const pending = this.refreshOnce().finally(() => {
      if (this.refreshInFlight === pending) this.refreshInFlight = null;
    });
    this.refreshInFlight = pending;
    return pending;
  }

  private async refreshOnce(): Promise<boolean> {
    const refreshToken = this.getRefreshToken();
    if (!refreshToken) return false;
    try {
      const response = await fetchWithTimeout(
        `${this.baseUrl}/api/v1/auth/refresh`,
        {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ refresh_token: refreshToken }),
        },
        REQUEST_TIMEOUT_MS,
      );
      if (response.status === 401 || response.status === 403) {
        this.clearTokens();
        this.announceSessionEnd();
        return false;
      }
      if (!response.ok) return false;
      const answer = (await response.json()) as TokenAnswer;
      this.saveTokens(answer);
      return true;
    } catch {
      return false;
    }
  }

  async authorizedHeaders(extra: Record<string, string> = {}): Promise<Record<string, string>> {
    if (this.isTokenExpired() && this.hasRefreshToken()) await this.tryRefresh();
    const headers: Record<string, string> = { "Content-Type": "application/json", ...extra };
    const token = this.getToken();
    if (token) {
      for (const key of Object.keys(headers)) if (key.toLowerCase() === "authorization") delete headers[key];
      headers.Authorization = `Bearer ${token}`;
    }
    return headers;
  }

  async request<T = unknown>(path: string, options: RequestOptions = {}, retried = false): Promise<T> {
    const { headers: extraHeaders, ...init } = options;
    const headers = await this.authorizedHeaders(extraHeaders);
    const method = options.method ?? "GET";
    const attempts = method.toUpperCase() === "GET" ? GET_ATTEMPTS : 1;
    const started = Date.now();
    let response: Response | undefined;
    for (let attempt = 1; ; attempt++) {
      try {
        response = await fetchWithTimeout(`${this.baseUrl}${path}`, { ...init, headers }, this.requestTimeoutMs);
        break;
      } catch (error) {
        const retry = error instanceof NetworkError && attempt < attempts && !browserReportsOffline();
        if (!retry) throw error;
        await sleep(retryDelay(attempt));
      }
    }
    if (response.status === 204) return undefined as T;
    if (response.status === 401 && !retried && this.hasRefreshToken()) {
      if (await this.tryRefresh()) return this.request<T>(path, options, true);
    }
    if (!response.ok) {
      let text = "";
      try {
        text = await response.text();
      } catch {
        // the default message serves
      }
      const message = errorTextOf(text) ?? `Request failed (HTTP ${response.status})`;
      throw new HttpError(response.status, message, `HTTP ${response.status} ${method} ${path}`);
    }
    let text: string;
    try {
      text = await response.text();
    } catch (error) {
      throw new NetworkError(`response body from ${path} could not be read: ${errorMessage(error)}`);
    }
    recordTransferSample(text.length, Date.now() - started);
    try {
      return JSON.parse(text) as T;
    } catch (error) {
      throw new HttpError(
        response.status,
        "The server returned an unexpected response",
        `invalid JSON response from ${path}: ${errorMessage(error)}`,
      );
    }
  }

  private json<T = unknown>(method: string, path: string, body?: unknown, extra: RequestOptions = {}) {
    return this.request<T>(path, {
      ...extra,
      method,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
  }

  private async withTokens<T>(answer: Promise<unknown>): Promise<T> {
    const value = (await answer) as TokenAnswer;
    this.saveTokens(value);
    await this.afterSignIn(value as SignInAnswer);
    return value as T;
  }

  /**
   * Runs after every sign-in, registration or provider sign-in has saved its tokens and before its
   * caller sees the answer. Nothing here; the desktop client decides what the device keeps.
   */
  protected async afterSignIn(_answer: SignInAnswer): Promise<void> {}

  /**
   * Calls `listener` whenever the server ends the session: a refresh answered 401 or 403 (the tokens
   * are gone by then). Returns the unsubscribe.
   */
  onSessionEnd(listener: () => void): () => void {
    this.sessionEndListeners.add(listener);
    return () => {
      this.sessionEndListeners.delete(listener);
    };
  }

  private announceSessionEnd(): void {
    for (const listener of [...this.sessionEndListeners]) {
      try {
        listener();
      } catch (error) {
        console.warn("[api] session end listener failed:", error);
      }
    }
  }

  // ---- sign-in ----

  register(email: string, password: string, name: string, acceptTerms: boolean, promoCode?: string | null) {
    const body = withPromo({ email, password, name, accept_terms: acceptTerms }, promoCode);
    body.locale = resolveLocale();
    return this.withTokens<SignInAnswer>(this.json("POST", "/api/v1/auth/register", body));
  }
  login(email: string, password: string) {
    return this.withTokens<SignInAnswer>(this.json("POST", "/api/v1/auth/login", { email, password }));
  }
  oauthConfig() {
    return this.request<OAuthConfig>("/api/v1/auth/oauth/config");
  }
  oauthGoogle(code: string, redirectUri: string, promoCode?: string | null) {
    const body = withPromo({ code, redirect_uri: redirectUri }, promoCode);
    body.locale = resolveLocale();
    return this.withTokens<SignInAnswer>(this.json("POST", "/api/v1/auth/oauth/google", body));
  }
  oauthGitHub(code: string, promoCode?: string | null) {
    const body = withPromo({ code }, promoCode);
    body.locale = resolveLocale();
    return this.withTokens<SignInAnswer>(this.json("POST", "/api/v1/auth/oauth/github", body));
  }
  async logout(): Promise<void> {
    const refreshToken = this.getRefreshToken();
    this.clearTokens();
    if (refreshToken) {
      try {
        await this.json("POST", "/api/v1/auth/logout", { refresh_token: refreshToken });
      } catch {
        // the local sign-out is complete either way
      }
    }
  }
  forgotPassword(email: string) {
    return this.json("POST", "/api/v1/auth/forgot-password", { email });
  }
  resetPassword(token: string, newPassword: string) {
    return this.json("POST", "/api/v1/auth/reset-password", { token, new_password: newPassword });
  }
  verifyEmail(token: string) {
    return this.json("POST", "/api/v1/auth/verify-email", { token });
  }

  // ---- account ----

  me(): Promise<UserRecord> {
    return this.request<UserRecord>("/api/v1/me");
  }
  updateProfile(name: string) {
    return this.json<UserRecord>("PATCH", "/api/v1/me", { name });
  }
  async deleteAccount(args: { password?: string; confirm?: string } = {}) {
    const answer = await this.json("DELETE", "/api/v1/me", {
      password: args.password ?? "",
      confirm: args.confirm ?? "",
    });
    this.clearTokens();
    return answer;
  }
  changePassword(current: string, next: string) {
    return this.json("PATCH", "/api/v1/me/password", { current_password: current, new_password: next });
  }
  resendVerificationEmail() {
    return this.json("POST", "/api/v1/me/verify-email/resend");
  }
  getUserPreferences() {
    return this.request("/api/v1/me/preferences");
  }
  updateUserPreferences(prefs: unknown) {
    return this.json("PATCH", "/api/v1/me/preferences", prefs);
  }
  async getStorage(): Promise<StorageAnswer> {
    const answer = (await this.request("/api/v1/me/storage")) as Record<string, unknown> | null;
    const prefix = (value: unknown) => {
      if (!value || typeof value !== "object") return;
      const file = value as Record<string, unknown>;
      if (typeof file.url === "string" && !file.url.startsWith("http")) file.url = `${this.baseUrl}${file.url}`;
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
  }
  async exportMyData(): Promise<void> {
    if (this.isTokenExpired() && this.hasRefreshToken()) await this.tryRefresh();
    const token = this.getToken();
    const response = await fetch(`${this.baseUrl}/api/v1/me/export`, {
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
  }
  listMyPendingInvitations() {
    return this.request("/api/v1/me/invitations");
  }
  submitFeedback(body: unknown) {
    return this.json("POST", "/api/v1/feedback", body);
  }
  sendUsageHeartbeat(body: unknown) {
    return this.json("POST", "/api/v1/usage/heartbeat", body, { keepalive: true });
  }

  // ---- workspaces ----

  listWorkspaces(): Promise<WorkspaceRecord[]> {
    return this.request<WorkspaceRecord[]>("/api/v1/workspaces");
  }
  createWorkspace(name: string) {
    return this.json<WorkspaceRecord>("POST", "/api/v1/workspaces", { name });
  }
  getWorkspace(id: string): Promise<WorkspaceRecord> {
    return this.request<WorkspaceRecord>(`/api/v1/workspaces/${id}`);
  }
  renameWorkspace(id: string, name: string) {
    return this.json<WorkspaceRecord>("PATCH", `/api/v1/workspaces/${id}`, { name });
  }
  listWorkspaceMembers(id: string): Promise<WorkspaceMemberRecord[]> {
    return this.request<WorkspaceMemberRecord[]>(`/api/v1/workspaces/${id}/members`);
  }
  updateMemberRole(id: string, userId: string, role: string) {
    return this.json<WorkspaceMemberRecord>("PATCH", `/api/v1/workspaces/${id}/members/${userId}`, { role });
  }
  removeMember(id: string, userId: string) {
    return this.json("DELETE", `/api/v1/workspaces/${id}/members/${userId}`);
  }
  listInvitations(id: string) {
    return this.request(`/api/v1/workspaces/${id}/invitations`);
  }
  createInvitation(id: string, body: unknown) {
    return this.json("POST", `/api/v1/workspaces/${id}/invitations`, body);
  }
  revokeInvitation(id: string, invitationId: string) {
    return this.json("DELETE", `/api/v1/workspaces/${id}/invitations/${invitationId}`);
  }
  listTrash(id: string) {
    return this.request(`/api/v1/workspaces/${id}/trash`);
  }
  searchPages(id: string, text: string): Promise<PageSearchHit[]> {
    return this.request<PageSearchHit[]>(`/api/v1/workspaces/${id}/search?q=${encodeURIComponent(text)}`);
  }

  // ---- invitations ----

  async getInvitation(token: string): Promise<InvitationRecord> {
    const access = this.getToken();
    const response = await fetch(`${this.baseUrl}/api/v1/invitations/${linkSegment(token)}`, {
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
  }
  async acceptInvitation(token: string): Promise<AcceptInvitationAnswer> {
    return this.json<AcceptInvitationAnswer>("POST", `/api/v1/invitations/${linkSegment(token)}/accept`);
  }

  // ---- pages ----

  listPages(wsId: string): Promise<PageRecord[]> {
    return this.request<PageRecord[]>(`/api/v1/workspaces/${wsId}/pages`);
  }
  listPageSummaries(wsId: string): Promise<PageSummaryRecord[]> {
    return this.request<PageSummaryRecord[]>(`/api/v1/workspaces/${wsId}/pages/summary`);
  }
  createPage(wsId: string, body: Record<string, unknown>): Promise<PageRecord> {
    return this.json<PageRecord>("POST", `/api/v1/workspaces/${wsId}/pages`, body);
  }
  getPage(id: string): Promise<PageRecord> {
    return this.request<PageRecord>(`/api/v1/pages/${id}`);
  }
  updatePage(id: string, patch: PagePatch): Promise<PageRecord> {
    return this.json<PageRecord>("PATCH", `/api/v1/pages/${id}`, patch);
  }
  deletePage(id: string): Promise<void> {
    return this.json<void>("DELETE", `/api/v1/pages/${id}`);
  }
  restorePage(id: string) {
    return this.json("POST", `/api/v1/pages/${id}/restore`);
  }
  permanentlyDeletePage(id: string) {
    return this.json("DELETE", `/api/v1/pages/${id}/purge`);
  }
  duplicatePage(id: string) {
    return this.json("POST", `/api/v1/pages/${id}/duplicate`);
  }
  lockPage(id: string) {
    return this.json("POST", `/api/v1/pages/${id}/lock`);
  }
  unlockPage(id: string) {
    return this.json("POST", `/api/v1/pages/${id}/unlock`);
  }
  async claimPageContentRevision(id: string): Promise<ContentClaim | null> {
    const answer = await this.json<ContentClaim | undefined>("POST", `/api/v1/pages/${id}/collab-claim`);
    return answer === undefined ? null : answer;
  }
  completePageContentClaim(id: string, claimId: string, appliedRev: number) {
    return this.json("POST", `/api/v1/pages/${id}/collab-claim/complete`, {
      claim_id: claimId,
      applied_rev: appliedRev,
    });
  }
  listPageVersions(id: string) {
    return this.request<PageVersionRecord[]>(`/api/v1/pages/${id}/versions`);
  }
  createPageVersion(id: string, body: { content: unknown; label?: string }) {
    return this.json<PageVersionRecord>("POST", `/api/v1/pages/${id}/versions`, body);
  }
  getPageVersion(id: string, versionId: string) {
    return this.request<PageVersionRecord>(`/api/v1/pages/${id}/versions/${versionId}`);
  }
  restorePageVersion(id: string, versionId: string) {
    return this.json("POST", `/api/v1/pages/${id}/versions/${versionId}/restore`);
  }

  // ---- favorites ----

  listFavorites(): Promise<FavoriteRecord[]> {
    return this.request<FavoriteRecord[]>("/api/v1/favorites");
  }
  addFavorite(pageId: string): Promise<FavoriteRecord> {
    return this.json<FavoriteRecord>("POST", `/api/v1/pages/${pageId}/favorite`);
  }
  removeFavorite(pageId: string): Promise<void> {
    return this.json<void>("DELETE", `/api/v1/pages/${pageId}/favorite`);
  }

  // ---- comments and notifications ----

  listComments(pageId: string) {
    return this.request(`/api/v1/pages/${pageId}/comments`);
  }
  createComment(pageId: string, body: unknown) {
    return this.json("POST", `/api/v1/pages/${pageId}/comments`, body);
  }
  updateComment(pageId: string, commentId: string, content: unknown) {
    return this.json("PATCH", `/api/v1/pages/${pageId}/comments/${commentId}`, { content });
  }
  deleteComment(pageId: string, commentId: string) {
    return this.json("DELETE", `/api/v1/pages/${pageId}/comments/${commentId}`);
  }
  resolveComment(pageId: string, commentId: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/comments/${commentId}/resolve`);
  }
  unresolveComment(pageId: string, commentId: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/comments/${commentId}/unresolve`);
  }
  getPageMuteStatus(pageId: string) {
    return this.request(`/api/v1/pages/${pageId}/mute`);
  }
  mutePageNotifications(pageId: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/mute`);
  }
  unmutePageNotifications(pageId: string) {
    return this.json("DELETE", `/api/v1/pages/${pageId}/mute`);
  }
  mentionNotify(pageId: string, userId: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/mention-notify`, { mentioned_user_id: userId });
  }
  listNotifications(unreadOnly = false) {
    return this.request(`/api/v1/notifications${unreadOnly ? "?unread=true" : ""}`);
  }
  countUnreadNotifications() {
    return this.request("/api/v1/notifications/unread-count");
  }
  markNotificationRead(id: string) {
    return this.json("PATCH", `/api/v1/notifications/${id}/read`);
  }
  markAllNotificationsRead() {
    return this.json("POST", "/api/v1/notifications/mark-all-read");
  }
  deleteNotification(id: string) {
    return this.json("DELETE", `/api/v1/notifications/${id}`);
  }
  clearAllNotifications() {
    return this.json("DELETE", "/api/v1/notifications");
  }

  // ---- sharing ----

  listPageShares(pageId: string) {
    return this.request(`/api/v1/pages/${pageId}/shares`);
  }
  listPageShareDatabases(pageId: string) {
    return this.request(`/api/v1/pages/${pageId}/shared-databases`);
  }
  createPageShare(pageId: string, body: unknown) {
    return this.json("POST", `/api/v1/pages/${pageId}/shares`, body);
  }
  updatePageShare(pageId: string, shareId: string, permission: string) {
    return this.json("PATCH", `/api/v1/pages/${pageId}/shares/${shareId}`, { permission });
  }
  deletePageShare(pageId: string, shareId: string) {
    return this.json("DELETE", `/api/v1/pages/${pageId}/shares/${shareId}`);
  }
  respondToPageShare(pageId: string, shareId: string, action: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/shares/${shareId}/respond`, { action });
  }
  leaveSharedPage(pageId: string) {
    return this.json("DELETE", `/api/v1/pages/${pageId}/shares/me`);
  }
  createShareLink(pageId: string, permission: string) {
    return this.json("POST", `/api/v1/pages/${pageId}/share-link`, { permission });
  }
  listSharedWithMe() {
    return this.request("/api/v1/shared-with-me");
  }
  listPendingShares() {
    return this.request("/api/v1/shares/pending");
  }
  async getSharedPage(token: string): Promise<SharedPageAnswer> {
    return this.request<SharedPageAnswer>(`/api/v1/shared/${linkSegment(token)}`);
  }
  async getSharedPageDatabase(token: string): Promise<DatabaseRecord> {
    return this.request<DatabaseRecord>(`/api/v1/shared/${linkSegment(token)}/database`);
  }
  async getSharedDatabase(token: string, dbId: string): Promise<DatabaseRecord> {
    return this.request<DatabaseRecord>(`/api/v1/shared/${linkSegment(token)}/databases/${linkSegment(dbId)}`);
  }
  async getSharedDatabaseRows(token: string, dbId: string, options?: RowQueryOptions): Promise<RowRecord[]> {
    return this.request<RowRecord[]>(`/api/v1/shared/${linkSegment(token)}/databases/${linkSegment(dbId)}/rows${rowQuery(options)}`);
  }

  // ---- files ----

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
    if (this.isTokenExpired() && this.hasRefreshToken()) await this.tryRefresh();
    const form = new FormData();
    form.append("file", upload, upload.name);
    const token = this.getToken();
    // A large file takes a while: the window says so until the answer is in.
    const progress = showUploadProgress(upload.name, upload.size);
    let response: Response;
    let text: string;
    try {
      response = await fetchWithTimeout(
        `${this.baseUrl}/api/v1/workspaces/${wsId}/files`,
        { method: "POST", body: form, headers: token ? { Authorization: `Bearer ${token}` } : {} },
        this.uploadTimeoutMs,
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
    if (typeof record.url === "string" && !/^https?:/i.test(record.url)) record.url = `${this.baseUrl}${record.url}`;
    return record;
  }
  deleteFile(id: string) {
    return this.json("DELETE", `/api/v1/files/${id}`);
  }

  // ---- databases ----

  listDatabases(wsId: string): Promise<DatabaseRecord[]> {
    return this.request<DatabaseRecord[]>(`/api/v1/workspaces/${wsId}/databases`);
  }
  createDatabase(wsId: string, title?: string | null, parentId?: string | null): Promise<DatabaseRecord> {
    const body: Record<string, unknown> = { title: title || "Untitled Database" };
    if (parentId) body.parent_id = parentId;
    return this.json<DatabaseRecord>("POST", `/api/v1/workspaces/${wsId}/databases`, body);
  }
  getDatabase(id: string): Promise<DatabaseRecord> {
    return this.request<DatabaseRecord>(`/api/v1/databases/${id}`);
  }
  getDatabaseByPage(pageId: string): Promise<DatabaseRecord> {
    return this.request<DatabaseRecord>(`/api/v1/pages/${pageId}/database`);
  }
  listProperties(id: string) {
    return this.request(`/api/v1/databases/${id}/properties`);
  }
  createProperty(id: string, body: { name: string; type: string; config?: Record<string, unknown> }): Promise<PropertyRecord> {
    return this.json<PropertyRecord>("POST", `/api/v1/databases/${id}/properties`, body);
  }
  updateProperty(id: string, propertyId: string, patch: PropertyPatch): Promise<PropertyRecord> {
    return this.json<PropertyRecord>("PATCH", `/api/v1/databases/${id}/properties/${propertyId}`, patch);
  }
  deleteProperty(id: string, propertyId: string): Promise<void> {
    return this.json<void>("DELETE", `/api/v1/databases/${id}/properties/${propertyId}`);
  }
  reorderProperties(id: string, ids: string[]) {
    return this.json("POST", `/api/v1/databases/${id}/properties/reorder`, { ordered_ids: ids });
  }
  listRows(id: string, options?: RowQueryOptions): Promise<RowRecord[]> {
    return this.request<RowRecord[]>(`/api/v1/databases/${id}/rows${rowQuery(options)}`);
  }
  createRow(id: string, cells?: Record<string, unknown> | null): Promise<RowRecord> {
    return this.json<RowRecord>("POST", `/api/v1/databases/${id}/rows`, { cells: cells ?? {} });
  }
  updateRow(id: string, rowId: string, cells: Record<string, unknown>, position?: number | null): Promise<RowRecord> {
    const body: Record<string, unknown> = { cells };
    if (position !== undefined && position !== null) body.position = position;
    return this.json<RowRecord>("PATCH", `/api/v1/databases/${id}/rows/${rowId}`, body);
  }
  deleteRow(id: string, rowId: string): Promise<void> {
    return this.json<void>("DELETE", `/api/v1/databases/${id}/rows/${rowId}`);
  }
  listViews(id: string) {
    return this.request(`/api/v1/databases/${id}/views`);
  }
  createView(id: string, body: { name: string; type: string; config?: Record<string, unknown> }): Promise<ViewRecord> {
    return this.json<ViewRecord>("POST", `/api/v1/databases/${id}/views`, body);
  }
  updateView(id: string, viewId: string, patch: ViewPatch): Promise<ViewRecord> {
    return this.json<ViewRecord>("PATCH", `/api/v1/databases/${id}/views/${viewId}`, patch);
  }
  deleteView(id: string, viewId: string): Promise<void> {
    return this.json<void>("DELETE", `/api/v1/databases/${id}/views/${viewId}`);
  }

  // ---- AI assistant ----

  getAIConfig() {
    return this.request("/api/v1/ai/config");
  }
  getAIUsage() {
    return this.request("/api/v1/ai/usage");
  }
  getAIConsent() {
    return this.request("/api/v1/ai/consent");
  }
  recordAIConsent() {
    return this.json("POST", "/api/v1/ai/consent");
  }
  revokeAIConsent() {
    return this.json("DELETE", "/api/v1/ai/consent");
  }
  aiChat(body: unknown) {
    return this.json("POST", "/api/v1/ai/chat", body);
  }

  /** The assistant's answer as a server-sent event stream, with an idle time-out and reconnection. */
  async aiChatStream(body: unknown, callbacks: StreamCallbacks): Promise<void> {
    const state = { delivered: false };
    for (let attempt = 1; ; attempt++) {
      try {
        await this.streamAttempt(body, callbacks, state);
        return;
      } catch (error) {
        const retryable =
          error instanceof NetworkError || (error instanceof HttpError && (error.status === 503 || error.status === 504));
        if (!retryable || attempt >= STREAM_ATTEMPTS || browserReportsOffline()) throw error;
        console.warn(`[api] AI stream dropped on attempt ${attempt}, reconnecting:`, errorMessage(error));
        callbacks.onRetry?.(attempt);
        await sleep(retryDelay(attempt));
      }
    }
  }

  private async streamAttempt(body: unknown, callbacks: StreamCallbacks, state: { delivered: boolean }) {
    const headers = await this.authorizedHeaders({ Accept: "text/event-stream" });
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => controller.abort(), this.streamIdleTimeoutMs);
    };
    arm();
    let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
    try {
      let response: Response;
      try {
        response = await fetch(`${this.baseUrl}/api/v1/ai/chat/stream`, {
          method: "POST",
          headers,
          body: JSON.stringify(body),
          signal: controller.signal,
        });
      } catch (error) {
        if (controller.signal.aborted) throw new NetworkError("request timed out");
        throw new NetworkError(errorMessage(error));
      }
      const type = response.headers.get("Content-Type") ?? "";
      if (!response.ok || !type.includes("text/event-stream")) {
        const text = await response.text().catch(() => "");
        throw new HttpError(response.status, errorTextOf(text) ?? `HTTP ${response.status}`);
      }
      if (!response.body) throw new NetworkError("stream ended before completion");
      reader = response.body.getReader();
      const decoder = new TextDecoder("utf-8");
      let buffer = "";
      let restarted = false;
      let done = false;
      const handle = (raw: string) => {
        let name = "message";
        let data = "";
        for (const line of raw.split("\n")) {
          if (line.startsWith("event:")) name = line.slice(6).trim();
          else if (line.startsWith("data:")) data += line.slice(5).trim();
        }
        if (data === "") return;
        const parsed = (() => {
          try {
            return JSON.parse(data) as unknown;
          } catch {
            return data;
          }
        })();
        const member = (key: string) =>
          parsed && typeof parsed === "object" ? (parsed as Record<string, unknown>)[key] : undefined;
        if (name === "delta") {
          if (state.delivered && !restarted) {
            restarted = true;
            callbacks.onRestart?.();
          }
          callbacks.onDelta(parsed);
          state.delivered = true;
        } else if (name === "done") {
          done = true;
          const credits = member("credits_used");
          callbacks.onDone(typeof credits === "number" ? credits : 0);
        } else if (name === "error") {
          const text = member("error");
          const message = typeof text === "string" && text !== "" ? text : "stream error";
          callbacks.onError?.(message);
          throw new Error(message);
        }
      };
      for (;;) {
        let chunk: ReadableStreamReadResult<Uint8Array>;
        try {
          chunk = await reader.read();
        } catch (error) {
          if (controller.signal.aborted) throw new NetworkError("stream stalled");
          throw new NetworkError(errorMessage(error));
        }
        if (chunk.done) break;
        arm();
        buffer += decoder.decode(chunk.value, { stream: true }).replace(/\r\n/g, "\n");
        let end: number;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const event = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          handle(event);
        }
      }
      if (buffer.trim() !== "") handle(buffer);
      if (!done) throw new NetworkError("stream ended before completion");
    } finally {
      clearTimeout(timer);
      reader?.cancel().catch(() => {});
    }
  }

  // ---- administration ----

  getAdminStats() {
    return this.request("/api/v1/admin/stats");
  }
  getAdminUsage(days: number) {
    return this.request(`/api/v1/admin/usage?days=${days}`);
  }
  sendTestEmail(to: string, subject: string, body: string) {
    return this.json("POST", "/api/v1/admin/test-email", { to, subject, body });
  }
  sendTemplatePreviews(to: string) {
    return this.json("POST", "/api/v1/admin/preview-emails", { to });
  }
  deleteAdminUser(id: string) {
    return this.json("DELETE", `/api/v1/admin/users/${id}`);
  }
  batchDeleteAdminUsers(ids: string[]) {
    return this.json("POST", "/api/v1/admin/users/batch-delete", { user_ids: ids });
  }
  listDefaultPages() {
    return this.request("/api/v1/admin/default-pages");
  }
  getAdminAIUsage() {
    return this.request("/api/v1/admin/ai/usage");
  }
  getAdminAILimits() {
    return this.request("/api/v1/admin/ai/limits");
  }
  setAdminAILimits(key: string, body: unknown) {
    return this.json("PATCH", `/api/v1/admin/ai/limits/${key}`, body);
  }
  async listFeedback(): Promise<unknown[]> {
    const answer = (await this.request("/api/v1/admin/feedback")) as { feedback?: unknown[] } | null;
    return Array.isArray(answer?.feedback) ? answer.feedback : [];
  }
  async listPromoCodes(): Promise<unknown[]> {
    const answer = (await this.request("/api/v1/admin/promo-codes")) as { promo_codes?: unknown[] } | null;
    return Array.isArray(answer?.promo_codes) ? answer.promo_codes : [];
  }
  createPromoCode(body: unknown) {
    return this.json("POST", "/api/v1/admin/promo-codes", body);
  }
  updatePromoCode(id: string, body: unknown) {
    return this.json("PATCH", `/api/v1/admin/promo-codes/${id}`, body);
  }
  deletePromoCode(id: string) {
    return this.json("DELETE", `/api/v1/admin/promo-codes/${id}`);
  }
}

export interface OAuthConfig {
  google_client_id?: string;
  github_client_id?: string;
}

export interface PromoApplied {
  sponsor_name?: string;
  daily_limit_credits?: number;
  weekly_limit_credits?: number;
  expires_at?: string;
}

export interface SignInAnswer extends TokenAnswer {
  user?: UserRecord;
  promo_applied?: PromoApplied;
}
