// The workspace, page and favorite operations against the local workspace server, which must answer as
// the service does: versions on every write, 409 on a stale base, moves, 404 for what is missing.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { startServer, type TestServer } from "../../test/server";
import { ApiClient } from "./client";
import { HttpError } from "./errors";

let server: TestServer;
let client: ApiClient;

beforeAll(async () => {
  server = await startServer();
});
afterAll(() => server.close());
beforeEach(async () => {
  server.reset();
  localStorage.clear();
  client = new ApiClient({ baseUrl: server.url });
  await client.login("ada@example.com", "password123");
});

/** Grace's own client: she signs in with her tokens in the request, not in the shared storage. */
function grace() {
  let token = "";
  const other = {
    async updatePage(id: string, patch: Record<string, unknown>) {
      if (!token) {
        const answer = await fetch(`${server.url}/api/v1/auth/login`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ email: "grace@example.com", password: "password123" }),
        });
        token = ((await answer.json()) as { access_token: string }).access_token;
      }
      const response = await fetch(`${server.url}/api/v1/pages/${id}`, {
        method: "PATCH",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify(patch),
      });
      expect(response.status).toBe(200);
    },
  };
  return other;
}

const statusOf = (promise: Promise<unknown>) =>
  promise.then(
    () => 200,
    (error: unknown) => (error instanceof HttpError ? error.status : -1),
  );
/** A page update carrying the version it was based on, as the replay sends it. */
const patchFrom = (id: string, base: string, title: string) =>
  client.request<{ updated_at: string }>(`/api/v1/pages/${id}`, {
    method: "PATCH",
    body: JSON.stringify({ title, base_updated_at: base }),
  });
const changeAsAnotherUser = (id: string, fields: Record<string, unknown>) =>
  fetch(`${server.url}/__control/pages/${id}`, { method: "POST", body: JSON.stringify(fields) });

describe("pages", () => {
  it("renew updated_at on every write, also when another user changes them", async () => {
    const before = await client.getPage("p-1");
    const first = await patchFrom("p-1", before.updated_at, "A");
    const second = await client.updatePage("p-1", { title: "B" });
    expect(new Set([before.updated_at, first.updated_at, second.updated_at]).size).toBe(3);
    await changeAsAnotherUser("p-1", { title: "Theirs" });
    const theirs = await client.getPage("p-1");
    expect(theirs.title).toBe("Theirs");
    expect(theirs.updated_at > second.updated_at).toBe(true);
    expect(Object.keys(theirs)).not.toContain("base_updated_at");
  });

  // Between the version the sender saw and its PATCH, who changed what; then what the PATCH sets.
  it.each([
    ["the sender itself renamed it", 200, "self", { title: "Earlier" }, { title: "Mine" }],
    ["another user renamed it", 409, "grace", { title: "Theirs" }, { title: "Mine" }],
    ["another user renamed it (control)", 409, "control", { title: "Theirs" }, { title: "Mine" }],
    ["another user changed its icon", 200, "grace", { icon: "🌵" }, { title: "Mine" }],
    ["another user moved it", 200, "grace", { position: 9 }, { title: "Mine" }],
    ["another user moved it, the sender moves it too", 409, "grace", { position: 9 }, { position: 3 }],
    ["another user changed its icon, the sender too", 409, "control", { icon: "🌵" }, { icon: "🍋", title: "Mine" }],
    ["another user set the same title again", 200, "grace", { title: "Getting started" }, { title: "Mine" }],
    ["nobody changed it", 200, null, {}, { title: "Mine" }],
  ] as const)("a PATCH based on an older version when %s answers %i", async (_label, status, who, theirs, mine) => {
    const base = (await client.getPage("p-1")).updated_at;
    if (who === "self") await client.updatePage("p-1", theirs);
    if (who === "control") await changeAsAnotherUser("p-1", theirs);
    if (who === "grace") await grace().updatePage("p-1", theirs);
    const answer = await statusOf(
      client.request(`/api/v1/pages/p-1`, {
        method: "PATCH",
        body: JSON.stringify({ ...mine, base_updated_at: base }),
      }),
    );
    expect(answer).toBe(status);
    const page = await client.getPage("p-1");
    if (status === 200) {
      // The sender's fields and every other field that someone else changed meanwhile.
      expect(page).toMatchObject({ ...theirs, ...mine });
    } else {
      expect(page).toMatchObject(theirs);
    }
  });

  it("a PATCH based on a version newer than another user's change, or without a base, applies", async () => {
    await changeAsAnotherUser("p-1", { title: "Theirs" });
    const seen = (await client.getPage("p-1")).updated_at;
    expect(await statusOf(patchFrom("p-1", seen, "After seeing theirs"))).toBe(200);
    await changeAsAnotherUser("p-1", { title: "Theirs again" });
    expect(await statusOf(patchFrom("p-1", seen, "Stale"))).toBe(409);
    expect(await statusOf(patchFrom("p-1", "not a time", "Unreadable base"))).toBe(409);
    expect((await client.updatePage("p-1", { title: "Forced" })).title).toBe("Forced");
  });

  it("move under another page and back to the top level; never under themselves", async () => {
    const child = await client.createPage("ws-1", { id: "p-child", title: "Child", parent_id: "p-1" });
    expect(child).toMatchObject({ id: "p-child", parent_id: "p-1", position: 1 });
    expect((await client.updatePage("p-2", { parent_id: "p-child", position: 5 })).parent_id).toBe("p-child");
    expect(await statusOf(client.updatePage("p-1", { parent_id: "p-2" }))).toBe(400);
    const top = await client.updatePage("p-2", { clear_parent: true, parent_id: "p-1" });
    expect([top.parent_id, top.position]).toEqual([null, 5]);
    expect(await statusOf(client.createPage("ws-1", { id: "p-child", title: "Again" }))).toBe(409);
    expect(await statusOf(client.createPage("ws-1", { title: "Orphan", parent_id: "nowhere" }))).toBe(400);
  });

  it("deleting a page takes the pages below it and their favorites; what is missing answers 404", async () => {
    await client.createPage("ws-1", { id: "p-child", title: "Child", parent_id: "p-1" });
    await client.addFavorite("p-child");
    await client.deletePage("p-1");
    expect((await client.listPages("ws-1")).map((p) => p.id)).toEqual(["p-2"]);
    expect(await client.listFavorites()).toEqual([]);
    expect(await statusOf(client.deletePage("p-1"))).toBe(404);
    expect(await statusOf(client.getPage("p-child"))).toBe(404);
  });
});

describe("search", () => {
  // A database page whose rows hold text, a select option and a number; a page whose body holds a long
  // paragraph, a list and non-ASCII words.
  beforeEach(async () => {
    const db = await client.createDatabase("ws-1", "Suppliers");
    const status = await client.createProperty(db.id, {
      name: "Status",
      type: "select",
      config: { options: [{ id: "o-ok", name: "Approved", color: "green" }] },
    });
    const count = await client.createProperty(db.id, { name: "Count", type: "number", config: {} });
    await client.createRow(db.id, { [db.properties[0].id]: "Müller & Söhne", [status.id]: "o-ok", [count.id]: 42 });
    const filler = Array.from({ length: 50 }, (_, i) => `word${i}`).join(" ");
    await client.createPage("ws-1", {
      title: "Trip planning",
      content: {
        type: "doc",
        content: [
          { type: "paragraph", content: [{ type: "text", text: `${filler} Pack the (umbrellas), then ${filler}` }] },
          {
            type: "bulletList",
            content: [
              {
                type: "listItem",
                content: [{ type: "paragraph", content: [{ type: "text", text: "Book the Zürich hotel" }] }],
              },
              { type: "listItem", content: [{ type: "paragraph", content: [{ type: "text", text: "rent a car" }] }] },
            ],
          },
        ],
      },
    });
  });

  const words = (text: string) => text.split(" ").length;

  it.each([
    ["a word of a title, part of a longer word", "MEET", [["Meeting notes", "<b>Meeting</b> notes", 1]]],
    [
      "a word of a page's text, marked whole with its punctuation outside",
      "umbrella",
      [["Trip planning", "(<b>umbrellas</b>),", 0.5]],
    ],
    [
      "words of one list (one block), in any order",
      "hotel zürich",
      [["Trip planning", "Book the <b>Zürich</b> <b>hotel</b> rent a car", 0.5]],
    ],
    ["a word of the title and one of the text", "trip car", [["Trip planning", "<b>Trip</b> planning", 0.25]]],
    ["an option's name in a row", "approved", [["Suppliers", "Müller & Söhne · <b>Approved</b> · 42", 0.5]]],
    [
      "non-ASCII text and a number in a row",
      "söhne 42",
      [["Suppliers", "Müller & <b>Söhne</b> · Approved · <b>42</b>", 0.5]],
    ],
    ["an ampersand, sent encoded", "müller &", [["Suppliers", "<b>Müller</b> <b>&</b> Söhne · Approved · 42", 0.5]]],
    ["a word found nowhere", "umbrella submarine", []],
  ] as const)("%s", async (_name, query, expected) => {
    const hits = await client.searchPages("ws-1", query);
    const shown = hits.map(({ title, headline, rank }) => {
      // A long paragraph gives an excerpt around its match, not the whole block.
      expect(words(headline)).toBeLessThanOrEqual(35);
      return [title, headline.includes("(<b>umbrellas</b>),") ? "(<b>umbrellas</b>)," : headline, rank];
    });
    expect(shown).toEqual(expected);
  });

  it("an excerpt shows eight words before the match and stops at 35 words", async () => {
    const [hit] = await client.searchPages("ws-1", "umbrellas");
    expect(hit.headline).toBe(
      "word44 word45 word46 word47 word48 word49 Pack the (<b>umbrellas</b>), then " +
        Array.from({ length: 25 }, (_, i) => `word${i}`).join(" "),
    );
  });

  it("titles rank first; every hit has the members the desktop cache stores", async () => {
    await client.createPage("ws-1", { title: "Umbrella stand" });
    const hits = await client.searchPages("ws-1", "umbrella");
    expect(hits.map((h) => h.title)).toEqual(["Umbrella stand", "Trip planning"]);
    for (const hit of hits)
      expect(Object.keys(hit)).toEqual(["id", "workspace_id", "title", "icon", "headline", "rank"]);
    expect(await client.searchPages("ws-1", "   ")).toEqual([]);
    // Pages of another workspace are not found from this one.
    const other = await client.createWorkspace("Elsewhere");
    await client.createPage(other.id, { title: "Umbrella plans" });
    expect((await client.searchPages("ws-1", "umbrella")).map((h) => h.title)).toEqual([
      "Umbrella stand",
      "Trip planning",
    ]);
    expect((await client.searchPages(other.id, "umbrella")).map((h) => h.title)).toEqual(["Umbrella plans"]);
  });
});

describe("favorites", () => {
  it("one per page and user: adding twice answers the same favorite; removing a missing one answers 404", async () => {
    const first = await client.addFavorite("p-2");
    const again = await client.addFavorite("p-2");
    expect(again.id).toBe(first.id);
    await client.updatePage("p-2", { title: "Renamed" });
    expect((await client.listFavorites()).map((f) => [f.page_id, f.page_title])).toEqual([["p-2", "Renamed"]]);
    await client.removeFavorite("p-2");
    expect(await statusOf(client.removeFavorite("p-2"))).toBe(404);
    expect(await statusOf(client.addFavorite("missing"))).toBe(404);
  });
});

describe("workspaces", () => {
  it("are created, renamed and listed with the reader's role and members", async () => {
    const created = await client.createWorkspace("Team space");
    expect(created).toMatchObject({ name: "Team space", owner_id: "u-ada", role: "owner" });
    expect(await statusOf(client.createWorkspace("  "))).toBe(400);
    expect((await client.renameWorkspace(created.id, "Renamed space")).name).toBe("Renamed space");
    expect((await client.listWorkspaces()).map((w) => w.name).sort()).toEqual(["Ada's workspace", "Renamed space"]);
    expect(await client.getWorkspace(created.id)).toMatchObject({ id: created.id, role: "owner" });
    expect(await client.listWorkspaceMembers(created.id)).toEqual([
      expect.objectContaining({ user_id: "u-ada", role: "owner", email: "ada@example.com" }),
    ]);
    expect(await statusOf(client.removeMember(created.id, "u-ada"))).toBe(400);
    expect(await statusOf(client.removeMember(created.id, "u-nobody"))).toBe(404);
    expect(await statusOf(client.getWorkspace("ws-missing"))).toBe(404);
  });
});
