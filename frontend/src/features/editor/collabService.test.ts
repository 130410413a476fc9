// @vitest-environment node
// The local workspace server's collaboration service, driven by real Hocuspocus providers over `ws`:
// sync between two users, token and membership checks, the page record kept in step with the
// document, versions per author, content revision claims and version restores.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import {
  appendParagraph,
  connectClient,
  paragraphs,
  signInToken,
  until,
  type TestClient,
} from "../../../devserver/collabClient.mjs";

let server: TestServer;
let ada: string;
let grace: string;
const clients: TestClient[] = [];

const open = (pageId: string, token: string) => {
  const client = connectClient(server.url, pageId, token);
  clients.push(client);
  return client;
};

async function api(path: string, token: string, method = "GET", body?: unknown) {
  const response = await fetch(`${server.url}/api/v1${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : null };
}

const page = (id: string) => server.data.pages.find((p) => p.id === id)!;
const textsOf = (content: unknown) =>
  ((content as { content?: Array<{ content?: Array<{ text?: string }> }> })?.content ?? []).map((b) =>
    (b.content ?? []).map((t) => t.text ?? "").join(""),
  );

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
afterEach(async () => {
  for (const client of clients.splice(0)) client.destroy();
  server.reset();
  ada = await signInToken(server.url, "ada@example.com");
  grace = await signInToken(server.url, "grace@example.com");
});

describe("collaboration service", () => {
  beforeAll(async () => {
    ada = await signInToken(server.url, "ada@example.com");
    grace = await signInToken(server.url, "grace@example.com");
  });

  it("two users on one page see each other's text and presence", async () => {
    const a = open("p-1", ada);
    const g = open("p-1", grace);
    await Promise.all([a.synced, g.synced]);
    appendParagraph(a.doc, "from Ada");
    await until(() => paragraphs(g.doc).includes("from Ada"));
    appendParagraph(g.doc, "from Grace");
    await until(() => paragraphs(a.doc).includes("from Grace"));
    expect(paragraphs(a.doc)).toEqual(paragraphs(g.doc));

    g.provider.setAwarenessField("user", { name: "Grace Hopper", color: "#34d399" });
    await until(() =>
      [...a.provider.awareness!.getStates().values()].some(
        (s) => (s.user as { name?: string })?.name === "Grace Hopper",
      ),
    );
  });

  it("refuses unknown tokens and users outside the page's workspace", async () => {
    const stranger = open("p-1", "at-not-a-token");
    expect(await stranger.refused).toBeTruthy();
    server.data.members = server.data.members.filter((m) => m.user_id !== "u-grace");
    const outsider = open("p-1", grace);
    expect(await outsider.refused).toBeTruthy();
    const missing = open("no-such-page", ada);
    expect(await missing.refused).toBeTruthy();
  });

  it("keeps the page's content in step and records a version when another user's changes are stored", async () => {
    expect(page("p-2").has_collab_doc).toBe(false);
    const a = open("p-2", ada);
    await a.synced;
    appendParagraph(a.doc, "first words");
    await until(() => textsOf(page("p-2").content).includes("first words"));
    expect(page("p-2").has_collab_doc).toBe(true);
    appendParagraph(a.doc, "more of Ada");
    await until(() => textsOf(page("p-2").content).includes("more of Ada"));

    const g = open("p-2", grace);
    await g.synced;
    appendParagraph(g.doc, "Grace adds");
    await until(() => textsOf(page("p-2").content).includes("Grace adds"));

    const listed = await api("/pages/p-2/versions", ada);
    expect(listed.status).toBe(200);
    // Newest first: Grace's stored change, then Ada's (her two stores within a minute make one version,
    // which holds what her second store held).
    expect(listed.body.map((v: { author_name: string }) => v.author_name)).toEqual(["Grace Hopper", "Ada Lovelace"]);
    const adas = await api(`/pages/p-2/versions/${listed.body[1].id}`, ada);
    expect(textsOf(adas.body.content).slice(-2)).toEqual(["first words", "more of Ada"]);
    expect(listed.body[0].author_id).toBe("u-grace");
    expect(listed.body[0].content).toBeUndefined();
    const one = await api(`/pages/p-2/versions/${listed.body[0].id}`, ada);
    expect(textsOf(one.body.content)).toContain("Grace adds");
    expect(typeof one.body.created_at).toBe("string");

    const state = await api("/pages/p-2/collab-state", ada);
    expect(typeof state.body.state).toBe("string");
    expect((await api("/pages/p-1/collab-state", ada)).body.state).toBeNull();
  });

  it("keeps a version at every store when the interval is 0, and starts a new one after a restore", async () => {
    server.setConfig({ versionIntervalMs: 0 });
    const a = open("p-2", ada);
    await a.synced;
    for (const words of ["one", "two", "three"]) {
      appendParagraph(a.doc, words);
      await until(() => textsOf(page("p-2").content).includes(words));
    }
    const history = async () => {
      const listed = await api("/pages/p-2/versions", ada);
      return Promise.all(
        listed.body.map(async (v: { id: string }) =>
          textsOf((await api(`/pages/p-2/versions/${v.id}`, ada)).body.content),
        ),
      );
    };
    await until(async () => (await history()).length === 3);
    expect(await history()).toEqual([["one", "two", "three"], ["one", "two"], ["one"]]);

    // Back to a minute: the next stores add to the newest version (it began less than a minute ago),
    // until a restore makes a new revision.
    server.setConfig({ versionIntervalMs: 60_000 });
    appendParagraph(a.doc, "four");
    await until(async () => (await history())[0].includes("four"));
    appendParagraph(a.doc, "five");
    await until(async () => (await history())[0].includes("five"));
    expect(await history()).toEqual([["one", "two", "three", "four", "five"], ["one", "two"], ["one"]]);
    const oldest = (await api("/pages/p-2/versions", ada)).body.at(-1).id;
    expect((await api(`/pages/p-2/versions/${oldest}/restore`, ada, "POST")).status).toBe(200);
    appendParagraph(a.doc, "six");
    await until(async () => (await history()).length === 4);
    expect((await history())[1]).toEqual(["one", "two", "three", "four", "five"]);
  });

  it("documents survive the server going away and coming back", async () => {
    const a = open("p-1", ada);
    await a.synced;
    appendParagraph(a.doc, "kept");
    await until(() => textsOf(page("p-1").content).includes("kept"));
    await server.close();
    await server.listen(Number(new URL(server.url).port));
    const again = open("p-1", grace);
    await again.synced;
    expect(paragraphs(again.doc)).toContain("kept");
  });

  it("refuses collaboration upgrades while a rule drops them", async () => {
    server.addRule({ path: "/collab", drop: true });
    const a = open("p-1", ada);
    const outcome = await Promise.race([
      a.synced.then(() => "synced"),
      new Promise((resolve) => a.provider.on("close", () => resolve("closed"))),
    ]);
    expect(outcome).toBe("closed");
  });
});

describe("content revision claims", () => {
  it("hand a prepared revision to one editor until it completes", async () => {
    Object.assign(page("p-1"), { content_rev: 5, collab_applied_rev: 4 });
    const first = await api("/pages/p-1/collab-claim", ada, "POST");
    expect(first.status).toBe(200);
    expect(first.body.content_rev).toBe(5);
    expect(textsOf(first.body.content)).toEqual(["Getting started body"]);
    expect((await api("/pages/p-1/collab-claim", grace, "POST")).status).toBe(204);

    expect(
      (await api("/pages/p-1/collab-claim/complete", ada, "POST", { claim_id: "other", applied_rev: 5 })).status,
    ).toBe(409);
    const done = await api("/pages/p-1/collab-claim/complete", ada, "POST", {
      claim_id: first.body.claim_id,
      applied_rev: 5,
    });
    expect(done.status).toBe(200);
    expect(page("p-1").collab_applied_rev).toBe(5);
    expect((await api("/pages/p-1/collab-claim", ada, "POST")).status).toBe(204);
  });

  it("a restored version becomes the next revision to claim", async () => {
    const created = await api("/pages/p-2/versions", ada, "POST", {
      content: { type: "doc", content: [{ type: "paragraph", content: [{ type: "text", text: "saved aside" }] }] },
      label: "offline-copy",
    });
    expect(created.status).toBe(201);
    expect(created.body).toMatchObject({ label: "offline-copy", author_id: "u-ada", author_name: "Ada Lovelace" });
    Object.assign(page("p-2"), { content_rev: 1, collab_applied_rev: 1 });

    const restored = await api(`/pages/p-2/versions/${created.body.id}/restore`, ada, "POST");
    expect(restored.status).toBe(200);
    expect(restored.body.content_rev).toBe(2);
    const claim = await api("/pages/p-2/collab-claim", ada, "POST");
    expect(claim.body.content_rev).toBe(2);
    expect(textsOf(claim.body.content)).toEqual(["saved aside"]);
    expect((await api("/pages/p-2/versions/nope", ada)).status).toBe(404);
  });

  it("stores of the body renew updated_at but never make a rename conflict; a body PATCH does conflict", async () => {
    const base = page("p-1").updated_at;
    const [a, g] = [open("p-1", ada), open("p-1", grace)];
    await Promise.all([a.synced, g.synced]);
    appendParagraph(a.doc, "typed by Ada");
    appendParagraph(g.doc, "typed by Grace");
    await until(
      () =>
        textsOf(page("p-1").content).includes("typed by Grace") &&
        textsOf(page("p-1").content).includes("typed by Ada"),
    );
    expect(page("p-1").updated_at > base).toBe(true);
    for (const fields of [{ title: "Renamed offline" }, { icon: "🌵", page_width: "full" }])
      expect((await api("/pages/p-1", ada, "PATCH", { ...fields, base_updated_at: base })).status).toBe(200);
    expect(page("p-1")).toMatchObject({ title: "Renamed offline", icon: "🌵", page_width: "full" });
    // The body itself was changed by others since that version.
    const body = { type: "doc", content: [] };
    expect((await api("/pages/p-1", ada, "PATCH", { content: body, base_updated_at: base })).status).toBe(409);
    // Another user's rename after the base does conflict.
    expect((await api("/pages/p-1", grace, "PATCH", { title: "Grace's title" })).status).toBe(200);
    expect((await api("/pages/p-1", ada, "PATCH", { title: "Mine", base_updated_at: base })).status).toBe(409);
  });
});
