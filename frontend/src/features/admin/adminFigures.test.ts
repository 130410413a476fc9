import { describe, expect, it } from "vitest";
import { initI18n } from "../../i18n";
import { adminFigures } from "./AdminPage";

initI18n();
const plain = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");

describe("the administration page", () => {
  it.each([
    {
      name: "named figures first, in their order, then the service's others",
      stats: { pages: 1234, active_sessions: 3, users: 2, workspaces: 1 },
      language: "en",
      figures: [
        ["users", "2", true],
        ["workspaces", "1", true],
        ["pages", "1,234", true],
        ["active_sessions", "3", false],
      ],
    },
    {
      name: "sizes and counts in the language's format",
      stats: { storage_bytes: 67_379, files: 12345 },
      language: "fr",
      figures: [
        ["files", "12 345", true],
        ["storage_bytes", "65,8 Ko", true],
      ],
    },
    {
      name: "only numbers and texts",
      stats: { users: 2, nested: { a: 1 }, list: [1], none: null, note: "ok" },
      language: "de",
      figures: [
        ["users", "2", true],
        ["note", "ok", false],
      ],
    },
    { name: "nothing from a wrong answer", stats: [1, 2], language: "en", figures: [] },
  ])("$name", ({ stats, language, figures }) => {
    expect(adminFigures(stats, language).map((f) => [f.key, plain(f.value), f.known])).toEqual(figures);
  });
});
