// The signed-in user's own operations: profile and the assistant's scripted stream.

export function handle(ctx, r) {
  const { method, path, body, user, res } = r;
  const { data, config } = ctx;
  if (method === "POST" && path === "/api/v1/ai/chat/stream") {
    const attempt = config.streamAttempts.shift() ?? {
      events: [
        { event: "delta", data: { text: "Hello" } },
        { event: "done", data: { credits_used: 1 } },
      ],
    };
    if (attempt.status && attempt.status !== 200)
      return ctx.send(res, attempt.status, attempt.body ?? { error: "unavailable" });
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
    res.flushHeaders();
    for (const e of attempt.events ?? []) res.write(`event: ${e.event}\ndata: ${JSON.stringify(e.data)}\n\n`);
    if (!attempt.stall) res.end();
    return true;
  }
  if (method === "GET" && path === "/api/v1/me") return ctx.send(res, 200, ctx.publicUser(user));
  if (method === "PATCH" && path === "/api/v1/me") {
    user.name = body.name ?? user.name;
    return ctx.send(res, 200, ctx.publicUser(user));
  }
  if (method === "GET" && path === "/api/v1/admin/stats")
    return ctx.send(res, 200, {
      users: data.users.length,
      workspaces: data.workspaces.length,
      pages: data.pages.length,
    });
  return false;
}
