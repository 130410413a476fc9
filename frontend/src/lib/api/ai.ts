// The AI assistant: its settings, consent, usage and answers, plain or streamed.
import { HttpError, NetworkError, errorMessage } from "./errors";
import { type Transport, errorTextOf, sleep, retryDelay, browserReportsOffline, STREAM_ATTEMPTS } from "./transport";

export interface StreamCallbacks {
  onDelta(data: unknown): void;
  onDone(creditsUsed: number): void;
  onError?(text: string): void;
  onRetry?(attempt: number): void;
  onRestart?(): void;
}

/** One connection of the assistant's stream; `state` tells whether an earlier one delivered text. */
async function streamAttempt(t: Transport, body: unknown, callbacks: StreamCallbacks, state: { delivered: boolean }) {
  const headers = await t.authorizedHeaders({ Accept: "text/event-stream" });
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => controller.abort(), t.streamIdleTimeoutMs);
  };
  arm();
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    let response: Response;
    try {
      response = await fetch(`${t.baseUrl}/api/v1/ai/chat/stream`, {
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

/** The assistant operations. */
export function aiOperations(t: Transport) {
  return {
    getAIConfig() {
      return t.request("/api/v1/ai/config");
    },
    getAIUsage() {
      return t.request("/api/v1/ai/usage");
    },
    getAIConsent() {
      return t.request("/api/v1/ai/consent");
    },
    recordAIConsent() {
      return t.json("POST", "/api/v1/ai/consent");
    },
    revokeAIConsent() {
      return t.json("DELETE", "/api/v1/ai/consent");
    },
    aiChat(body: unknown) {
      return t.json("POST", "/api/v1/ai/chat", body);
    },

    /** The assistant's answer as a server-sent event stream, with an idle time-out and reconnection. */
    async aiChatStream(body: unknown, callbacks: StreamCallbacks): Promise<void> {
      const state = { delivered: false };
      for (let attempt = 1; ; attempt++) {
        try {
          await streamAttempt(t, body, callbacks, state);
          return;
        } catch (error) {
          const retryable =
            error instanceof NetworkError ||
            (error instanceof HttpError && (error.status === 503 || error.status === 504));
          if (!retryable || attempt >= STREAM_ATTEMPTS || browserReportsOffline()) throw error;
          console.warn(`[api] AI stream dropped on attempt ${attempt}, reconnecting:`, errorMessage(error));
          callbacks.onRetry?.(attempt);
          await sleep(retryDelay(attempt));
        }
      }
    },
  };
}
