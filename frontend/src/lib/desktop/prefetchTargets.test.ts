// Which pages a prefetch pass takes, and in what order: viewed pages first, the cache's headroom filled
// greedily, pages already current, dirty or recently failed passed over.
import { describe, expect, it } from "vitest";
import { NOW, candidate, summary } from "../../test/prefetch";
import { selectPrefetchTargets, type PrefetchSummary, type PrefetchCandidate } from "./prefetch";

const select = (
  summaries: PrefetchSummary[],
  candidates: PrefetchCandidate[],
  headroomBytes = 1e9,
  stamped: string[] = [],
) =>
  selectPrefetchTargets(summaries, candidates, {
    headroomBytes,
    now: NOW,
    hasLocalCollabState: (id) => stamped.includes(id),
  });

describe("target selection", () => {
  it("orders viewed pages first (most recent first), ties and unviewed pages by the newest update", () => {
    const targets = select(
      [
        summary("never-old", { updated_at: "2026-01-01" }),
        summary("viewed-old", { updated_at: "2026-01-05" }),
        summary("never-new", { updated_at: "2026-02-01" }),
        summary("viewed-tie-a", { updated_at: "2026-01-02" }),
        summary("viewed-tie-b", { updated_at: "2026-01-03" }),
        summary("never-new-twin", { updated_at: "2026-02-01" }),
      ],
      [
        candidate("viewed-old", { last_viewed_at: "2026-02-01 10:00:00" }),
        candidate("viewed-tie-a", { last_viewed_at: "2026-02-20 10:00:00" }),
        candidate("viewed-tie-b", { last_viewed_at: "2026-02-20 10:00:00" }),
      ],
    );
    expect(targets.map((t) => t.pageId)).toEqual([
      "viewed-tie-b",
      "viewed-tie-a",
      "viewed-old",
      "never-new",
      "never-new-twin",
      "never-old",
    ]);
  });

  it("fills the headroom greedily: a page that does not fit is passed over, smaller later ones are taken", () => {
    const targets = select(
      [
        summary("a", { content_bytes: 600 }),
        summary("big", { content_bytes: 500 }),
        summary("c", { content_bytes: 300 }),
        summary("d", { content_bytes: 100 }),
      ],
      [],
      1000,
    );
    expect(targets.map((t) => t.pageId)).toEqual(["a", "c", "d"]);
  });

  it("with no headroom still takes pages that need nothing counted (an empty database, collaborative state only)", () => {
    const targets = select(
      [
        summary("db", { content_bytes: 0, page_type: "database" }),
        summary("collab", { content_bytes: 0, has_collab_doc: true }),
        summary("body", { content_bytes: 1 }),
      ],
      [],
      0,
    );
    expect(targets).toEqual([
      { pageId: "db", estimatedBytes: 0, needsContent: false, needsCollabState: false, needsDatabaseBundle: true },
      { pageId: "collab", estimatedBytes: 0, needsContent: false, needsCollabState: true, needsDatabaseBundle: false },
    ]);
  });

  it.each([
    ["a dirty local page, even when the server has a newer version", candidate("p", { dirty: true }), [], false],
    ["a current body", candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z" }), [], false],
    ["a body of an older version", candidate("p", { has_content: true, cached_for: "2025-12-01T00:00:00Z" }), [], true],
    ["a failure 10 minutes ago", candidate("p", { prefetch_failed_at: "2026-03-01 11:50:00" }), [], false],
    ["a failure 31 minutes ago", candidate("p", { prefetch_failed_at: "2026-03-01 11:29:00" }), [], true],
    ["an unreadable failure time", candidate("p", { prefetch_failed_at: "yesterday" }), [], true],
    ["no cached row at all", null, [], true],
  ])("%s", (_what, row, stamped, selected) => {
    expect(select([summary("p")], row ? [row] : [], 1e9, stamped)).toHaveLength(selected ? 1 : 0);
  });

  it("a current body whose collaborative document has no stamp is fetched for the state alone, estimated at the body size", () => {
    const rows = [candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z", db_bytes: 0 })];
    expect(select([summary("p", { has_collab_doc: true, content_bytes: 4000 })], rows)).toEqual([
      { pageId: "p", estimatedBytes: 4000, needsContent: false, needsCollabState: true, needsDatabaseBundle: false },
    ]);
    expect(select([summary("p", { has_collab_doc: true })], rows, 1e9, ["p"])).toEqual([]);
    expect(
      select(
        [summary("p", { page_type: "database" })],
        [candidate("p", { has_content: true, cached_for: "2026-01-01T00:00:00Z", db_bytes: 10 })],
      ),
    ).toEqual([]);
  });
});
