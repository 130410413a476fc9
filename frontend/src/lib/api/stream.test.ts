import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { ApiClient } from "./client";
import { HttpError, NetworkError } from "./errors";

let server: TestServer;
let client: ApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  // The idle timer also covers the wait for the answer's headers: long enough that a loaded machine still
  // receives them, so a stall is always one after the headers.
  client = new ApiClient({ baseUrl: server.url, streamIdleTimeoutMs: 1_000 });
  await client.login("ada@example.com", "password123");
});

function recorder() {
  const seen: string[] = [];
  return {
    seen,
    callbacks: {
      onDelta: (d: unknown) => seen.push(`delta:${(d as { text: string }).text}`),
      onDone: (c: number) => seen.push(`done:${c}`),
      onError: (t: string) => seen.push(`error:${t}`),
      onRetry: (a: number) => seen.push(`retry:${a}`),
      onRestart: () => seen.push("restart"),
    },
  };
}

describe("assistant stream", () => {
  it("delivers deltas and the credits used", async () => {
    const r = recorder();
    await client.aiChatStream({ message: "hi" }, r.callbacks);
    expect(r.seen).toEqual(["delta:Hello", "done:1"]);
  });

  it("a stalled stream is resumed by the next attempt, which restarts the output once", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    server.setConfig({
      streamAttempts: [
        { events: [{ event: "delta", data: { text: "Hel" } }], stall: true },
        {
          events: [
            { event: "delta", data: { text: "Hello" } },
            { event: "delta", data: { text: " there" } },
            { event: "done", data: {} },
          ],
        },
      ],
    });
    const r = recorder();
    await client.aiChatStream({}, r.callbacks);
    expect(r.seen).toEqual(["delta:Hel", "retry:1", "restart", "delta:Hello", "delta: there", "done:0"]);
  });

  it("gives up after four stalls with 'stream stalled'", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const stall = { events: [], stall: true };
    server.setConfig({ streamAttempts: [stall, stall, stall, stall] });
    const error = await client.aiChatStream({}, recorder().callbacks).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NetworkError);
    expect((error as Error).message).toBe("stream stalled");
    expect(server.log.filter((l) => l.path === "/api/v1/ai/chat/stream")).toHaveLength(4);
  }, 30_000);

  it("retries a 503 but not a 400, and an error event fails without retry", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    server.setConfig({ streamAttempts: [{ status: 503 }, { status: 400, body: { error: "bad request" } }] });
    const error = await client.aiChatStream({}, recorder().callbacks).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HttpError);
    expect((error as HttpError).message).toBe("bad request");
    expect(server.log.filter((l) => l.path === "/api/v1/ai/chat/stream")).toHaveLength(2);

    server.setConfig({ streamAttempts: [{ events: [{ event: "error", data: { error: "quota exceeded" } }] }] });
    const r = recorder();
    await expect(client.aiChatStream({}, r.callbacks)).rejects.toThrow("quota exceeded");
    expect(r.seen).toEqual(["error:quota exceeded"]);
  });

  it("a stream that ends without done fails as 'stream ended before completion'", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const cut = { events: [{ event: "delta", data: { text: "x" } }] };
    server.setConfig({ streamAttempts: [cut, cut, cut, cut] });
    await expect(client.aiChatStream({}, recorder().callbacks)).rejects.toThrow("stream ended before completion");
  }, 10_000);
});
