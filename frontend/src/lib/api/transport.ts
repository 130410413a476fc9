// The workspace server's transport: the token store in local storage and one request path for every
// JSON call (bearer token, time-out, retries of reads, one refresh-and-resend after a 401). The server's
// operations are written, area by area, in the modules beside this one; each calls this transport.
import { API_BASE_URL } from "../../config";
import { recordTransferSample } from "../linkQuality";
import { HttpError, NetworkError, RequestAbortedError, errorMessage } from "./errors";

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

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function browserReportsOffline(): boolean {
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

export function errorTextOf(text: string): string | null {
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

export class Transport {
  readonly baseUrl: string;
  readonly requestTimeoutMs: number;
  readonly streamIdleTimeoutMs: number;
  readonly uploadTimeoutMs: number;
  private refreshInFlight: Promise<boolean> | null = null;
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

  /** Refreshes an access token that already counts as expired, when a refresh token is stored. */
  async refreshIfExpired(): Promise<void> {
    if (this.isTokenExpired() && this.hasRefreshToken()) await this.tryRefresh();
  }

  async authorizedHeaders(extra: Record<string, string> = {}): Promise<Record<string, string>> {
    await this.refreshIfExpired();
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

  /** A request with the given method and, when given, `body` as its JSON text. */
  json<T = unknown>(method: string, path: string, body?: unknown, extra: RequestOptions = {}) {
    return this.request<T>(path, {
      ...extra,
      method,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
  }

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
}
